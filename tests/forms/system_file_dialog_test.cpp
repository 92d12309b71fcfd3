// On Windows the write button's file dialog is the system's own: run on the
// system's window platform, the dialog that opens is a dialog-box window
// ("#32770", the class of the system's file dialogs), not one of Qt's.
#include <windows.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <string>
#include <vector>

#include "shell/forms/tform1.h"
#include "tests/forms/form_test_support.h"

namespace tavo::testing {
namespace {

constexpr wchar_t kSystemDialogClass[] = L"#32770";
std::vector<std::wstring> seen;  // the classes of the dialogs that opened

BOOL CALLBACK LookAt(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t name[128] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  if (std::wstring(name) != kSystemDialogClass) return TRUE;
  seen.emplace_back(name);
  PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // as Cancel does
  return FALSE;
}

// Run by the dialog's own message loop, whichever dialog it is.
VOID CALLBACK LookForTheDialog(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), LookAt, 0);
}

TEST(SystemFileDialogTest, TheWriteButtonsDialogIsTheSystems) {
  ScratchDir dir;
  TForm1 form(*FindProfile("tavo3052"), dir.Slash());
  form.show();
  bool qtDialog = false;
  // Only so that Qt's own dialog, which the look does not cancel, ends too.
  QTimer::singleShot(10000, [&qtDialog] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      qtDialog = true;
      dialog->reject();
    }
  });
  const UINT_PTR look = SetTimer(nullptr, 0, 100, LookForTheDialog);
  const std::optional<std::string> chosen =
      form.Desk().ChooseFile(ParseFileFilter(form.Profile().window.openDialog.filter), false);
  KillTimer(nullptr, look);
  EXPECT_FALSE(qtDialog) << "Qt's own dialog opened";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front(), kSystemDialogClass);
  EXPECT_EQ(chosen, std::nullopt);
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
