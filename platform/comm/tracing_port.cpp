/*
 * Wraps a port so that its traffic can be followed as text: calls are passed on to the inner port,
 * and those that move bytes, change settings, purge input or switch the modem lines also leave a
 * timed line. The opener logs how an opening went and hands its own start time to the wrapper, so
 * the stamps of both count from the same zero. Stream and clock are held by reference and must
 * outlive the ports.
 */
#include "platform/comm/tracing_port.h"

#include <cstdio>
#include <string>

namespace tavo {

namespace {

class TracingPort : public CommPort {
 public:
  TracingPort(std::unique_ptr<CommPort> inner, std::ostream& out, const Clock& clock, Micros start)
      : inner_(std::move(inner)), out_(out), clock_(clock), start_(start) {}
  ~TracingPort() override {
    // The inner port goes first, so the stamp of "close" includes any time its destructor spends.
    inner_.reset();
    Line("close");
  }

  bool GetSettings(PortSettings& s) override { return inner_->GetSettings(s); }
  bool SetSettings(const PortSettings& s) override {
    // Logged before the call: the line shows what was asked for, also when the inner port then
    // refuses it.
    Line("settings " + std::to_string(s.BaudRate) + " bit/s, " + std::to_string(s.ByteSize) +
         " bits, parity " + std::to_string(s.Parity) + ", stop " + std::to_string(s.StopBits));
    return inner_->SetSettings(s);
  }
  bool SetQueueSizes(uint32_t in, uint32_t out) override { return inner_->SetQueueSizes(in, out); }
  bool PurgeReceive() override {
    Line("purge receive");
    return inner_->PurgeReceive();
  }
  bool QueuedCount(uint32_t& count) override { return inner_->QueuedCount(count); }
  bool Read(std::span<uint8_t> buffer, uint32_t& got) override {
    const bool ok = inner_->Read(buffer, got);
    // Received bytes are known only after the call. A read that got nothing leaves no line, so
    // polling does not flood the trace.
    if (got > 0) Bytes("<", buffer.first(got));
    return ok;
  }
  bool Write(std::span<const uint8_t> bytes) override {
    Bytes(">", bytes);
    return inner_->Write(bytes);
  }
  PortError LastError() const override { return inner_->LastError(); }
  bool SetDtr(bool on) override {
    Line(on ? "DTR set" : "DTR clear");
    return inner_->SetDtr(on);
  }
  bool SetRts(bool on) override {
    Line(on ? "RTS set" : "RTS clear");
    return inner_->SetRts(on);
  }
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) override {
    return inner_->WaitForData(moreThan, timeout);
  }
  InputReadiness Readiness() const override { return inner_->Readiness(); }
  std::vector<std::string> OpeningNotes() const override { return inner_->OpeningNotes(); }
  std::string Problem() const override { return inner_->Problem(); }

 private:
  std::string Stamp() const {
    char text[32];
    // 1,234,567 microseconds since the start print as 1.2346, padded on the left to ten
    // characters.
    const auto us = (clock_.Now() - start_).count();
    std::snprintf(text, sizeof text, "%10.4f ", static_cast<double>(us) / 1e6);
    return text;
  }
  void Line(const std::string& what) { out_ << Stamp() << what << '\n' << std::flush; }
  void Bytes(const char* direction, std::span<const uint8_t> bytes) {
    constexpr size_t kPerLine = 32;
    // 70 bytes make lines of 32, 32 and 6, each with the direction mark and a stamp of its own.
    for (size_t i = 0; i < bytes.size(); i += kPerLine) {
      std::string line = std::string(direction);
      for (size_t k = i; k < bytes.size() && k < i + kPerLine; ++k) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[k]);
        line += hex;
      }
      Line(line);
    }
  }

  std::unique_ptr<CommPort> inner_;
  std::ostream& out_;
  const Clock& clock_;
  Micros start_;
};

}  // namespace

std::unique_ptr<CommPort> TracingOpener::Open(std::string_view name, std::string& error) {
  std::unique_ptr<CommPort> port = inner_.Open(name, error);
  // Taken after the inner opening returned; the notes below share this one stamp.
  const auto stamp = static_cast<double>((clock_.Now() - start_).count()) / 1e6;
  char text[32];
  std::snprintf(text, sizeof text, "%10.4f ", stamp);
  out_ << text << "open " << name << (port ? "" : " failed: " + error) << '\n';
  if (port) {
    for (const std::string& note : port->OpeningNotes()) out_ << text << note << '\n';
  }
  out_ << std::flush;
  if (!port) return nullptr;
  return std::make_unique<TracingPort>(std::move(port), out_, clock_, start_);
}

}  // namespace tavo
