// The per-deliverable constants of the S-record readers, part of WriterProfile.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

struct SRecordProfile {
  bool decodesS2 = true;  // S2 data records and S8 end records
  uint32_t imageCapacity = 983040;
  bool foldS3Addresses = false;  // S3 addresses above 0x1F000000 lose their top byte
  std::string endMessageS7 = "S3ファイル解析完了";
  std::string endMessageS8 = "S2ファイル解析完了";
  std::string endMessageS9 = "S1ファイル解析完了";
  bool usesKernelImage = false;  // ReadKernelImage (the H8 kernel-download writers)
  // The load button's stream stops at the S7 record (else at the end of the file).
  bool passThroughStopsAtS7 = false;
};

}  // namespace tavo
