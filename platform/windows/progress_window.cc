// The shell's progress window.

#include "platform/windows/progress_window.h"

#include <objbase.h>
#include <shlguid.h>

#include <string>

#include "platform/printable.h"
#include "platform/progress_line.h"
#include "platform/windows/waits.h"
#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {

// COM's calls, from ole32.dll loaded only by a run that shows the window,
// so that every other start of the program loads no DLL more.
struct ComCalls {
  decltype(&CoInitializeEx) initialize = nullptr;
  decltype(&CoCreateInstance) create = nullptr;
  decltype(&CoUninitialize) uninitialize = nullptr;
};

namespace {

template <typename Function>
void Find(HMODULE module, const char* name, Function& function) {
  // Through void (*)(), which converts to any function pointer type.
  function = reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Loaded once and kept: the shell's window runs threads of its own.
const ComCalls* LoadCom() {
  static const ComCalls com = [] {
    ComCalls found;
    const HMODULE module =
        LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return found;
    Find(module, "CoInitializeEx", found.initialize);
    Find(module, "CoCreateInstance", found.create);
    Find(module, "CoUninitialize", found.uninitialize);
    return found;
  }();
  if (com.initialize == nullptr || com.create == nullptr ||
      com.uninitialize == nullptr) {
    return nullptr;
  }
  return &com;
}

}  // namespace

bool ProgressWindow::Open() {
  if (dialog_ != nullptr) return true;
  if (failed_) return false;
  failed_ = true;
  com_ = LoadCom();
  if (com_ == nullptr) return false;
  // The window's calls come from this thread alone.
  const HRESULT started = com_->initialize(
      nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(started)) return false;
  com_started_ = true;
  void* dialog = nullptr;
  if (FAILED(com_->create(CLSID_ProgressDialog, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IProgressDialog, &dialog))) {
    return false;
  }
  dialog_ = static_cast<IProgressDialog*>(dialog);
  dialog_->SetTitle(L"dbfshort");
  dialog_->SetCancelMsg(L"Stopping after the copy being made...", nullptr);
  // No estimate of the time left: the copies of a run differ too much in
  // size for one.
  if (FAILED(dialog_->StartProgressDialog(
          nullptr, nullptr, PROGDLG_NORMAL | PROGDLG_NOTIME, nullptr))) {
    dialog_->Release();
    dialog_ = nullptr;
    return false;
  }
  failed_ = false;
  return true;
}

void ProgressWindow::Show(const ProgressFigures& figures) {
  if (!Open()) return;
  const std::wstring folder =
      figures.planned ? ShownWide(Printable(figures.folder)) : std::wstring();
  // The folder on a line of its own, shortened by the shell to fit.
  dialog_->SetLine(1, folder.c_str(), TRUE, nullptr);
  dialog_->SetLine(2, ShownWide(ProgressCountText(figures)).c_str(), FALSE,
                   nullptr);
  dialog_->SetProgress64(figures.copies_placed,
                         figures.planned ? figures.copies_planned : 1);
}

bool ProgressWindow::StopAsked() {
  return dialog_ != nullptr && dialog_->HasUserCancelled();
}

void ProgressWindow::Stopping() { StopWaitingForOthers(); }

void ProgressWindow::Close() {
  if (dialog_ != nullptr) {
    dialog_->StopProgressDialog();
    dialog_->Release();
    dialog_ = nullptr;
  }
  if (com_started_) com_->uninitialize();
  com_started_ = false;
}

}  // namespace dbfshort::windows_layer
