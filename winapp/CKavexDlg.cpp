/*
 * Runs the program's main dialog and serves as the window interface the replacement run drives
 * through RunReplacement(*this). The constructor loads the run settings from the store and the
 * destructor writes them back, so choices made in the run settings dialog persist between
 * sessions. DialogProc finds the object in DWLP_USER and hands messages to OnMessage, which routes
 * commands, drops, the system menu entry and the right-click menu. Target paths go into m_targets
 * and are mirrored into the list box by FillTargetList; rule state stays in m_rules. The progress
 * methods forward to a CRunProgressDlg that exists only between OpenProgress and CloseProgress.
 */
#include "winapp/CKavexDlg.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <array>

#include "engine/Run.h"
#include "engine/RunSettingsStore.h"
#include "engine/SystemTexts.h"
#include "platform/CodePage.h"
#include "winapp/CInfoDlg.h"
#include "winapp/CRunProgressDlg.h"
#include "winapp/CRunSettingsDlg.h"
#include "winapp/WinText.h"
#include "winapp/resource.h"
#include "window/AuthorLinks.h"

namespace kavex::winapp {
namespace {

// A dropped path arrives in a buffer of this many bytes: a longer one is cut to one byte less.
constexpr UINT kDropPathBuffer = MAX_PATH;
// The file dialogs take paths up to this many bytes.
constexpr std::size_t kFileDialogBuffer = 32768;
// How many of the longest items (by bytes) are measured for the list's horizontal scroll range.
constexpr std::size_t kMeasuredItems = 32;

}  // namespace

// Each icon is loaded at the system's size for that use; a failed load leaves nullptr, which the
// destructor checks before DestroyIcon.
CKavexDlg::CKavexDlg(platform::SettingsStore& store)
    : m_store(store), m_settings(LoadRunSettings(store)) {
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    m_hIcon = static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(IDI_PROGRAM), IMAGE_ICON,
                                              ::GetSystemMetrics(SM_CXICON),
                                              ::GetSystemMetrics(SM_CYICON), 0));
    m_hSmallIcon = static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(IDI_PROGRAM),
                                                   IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                   ::GetSystemMetrics(SM_CYSMICON), 0));
}

CKavexDlg::~CKavexDlg() {
    // The progress dialog, if one is still open, is destroyed first, before the settings are
    // written back and the icons freed.
    m_pProgress.reset();
    StoreRunSettings(m_store, m_settings);
    if (m_hIcon != nullptr) ::DestroyIcon(m_hIcon);
    if (m_hSmallIcon != nullptr) ::DestroyIcon(m_hSmallIcon);
}

INT_PTR CKavexDlg::DoModal() {
    return ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN), nullptr,
                             &CKavexDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CKavexDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CKavexDlg*>(lParam);
        ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        self->m_hWnd = dialog;
        self->OnInitDialog();
        return TRUE;  // the focus goes to the first tab stop, "終了"
    }
    auto* self = reinterpret_cast<CKavexDlg*>(::GetWindowLongPtrA(dialog, DWLP_USER));
    return self != nullptr ? self->OnMessage(message, wParam, lParam) : FALSE;
}

// TRUE marks a message as handled; FALSE lets the dialog manager's default processing run.
INT_PTR CKavexDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_SYSCOMMAND:
            if (!OnSysCommand(wParam)) return FALSE;  // the dialog's own handling
            ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_RBUTTONUP:
            // Only releases over the window's own surface arrive here: its background, its
            // static texts and its group frame; the list, the boxes and the buttons keep theirs.
            ShowPopupMenu();
            // FALSE after the menu closes, so the default processing of the release still happens.
            return FALSE;
        case WM_PAINT:
            if (!::IsIconic(m_hWnd)) return FALSE;
            PaintMinimized();
            return TRUE;
        case WM_QUERYDRAGICON:
            // The icon shown while the minimized window is dragged.
            return reinterpret_cast<INT_PTR>(m_hIcon);
        default:
            (void)lParam;
            return FALSE;
    }
}

void CKavexDlg::OnInitDialog() {
    // The Message box holds any report, not only the default 30,000 characters.
    ::SendDlgItemMessageA(m_hWnd, IDC_MESSAGE_BOX, EM_SETLIMITTEXT, 0, 0);
    // The rules are passed false before the controls are set up, and InitialiseDialog runs last,
    // once the system menu and icons are in place.
    m_rules.UpdateData(false);
    if (const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE)) {
        std::array<char, 256> text{};
        // The version entry goes into the system menu only when its string resource loads;
        // OnSysCommand then recognises its command.
        if (::LoadStringA(::GetModuleHandleA(nullptr), IDS_VERSION_MENU, text.data(),
                          static_cast<int>(text.size())) > 0) {
            ::AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(systemMenu, MF_STRING, window::kVersionInfoSystemCommand, text.data());
        }
    }
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    m_rules.InitialiseDialog();
}

void CKavexDlg::OnCommand(int id, int notification) {
    switch (id) {
        case IDOK:
            OnOK();
            break;
        case IDCANCEL:
            OnCancel();
            break;
        case IDC_CLEAR:
            OnClear();
            break;
        case IDC_REPLACE:
            OnReplace();
            break;
        case IDC_TARGET_LIST:
            if (notification == LBN_SELCHANGE) m_rules.RefreshReplaceButton();
            break;
        case IDC_OPEN_DEFINITION:
            m_rules.OnOpenDefinition();
            break;
        case IDC_EDIT_DEFINITION:
            m_rules.OnEditDefinition();
            break;
        case IDC_SAVE_DEFINITION_AS:
            m_rules.OnSaveDefinitionAs();
            break;
        case IDC_DEFAULT_DEFINITION:
            m_rules.OnDefaultDefinition();
            break;
        case IDM_SHOW_VERSION_INFO:
            ShowVersionInfo();
            break;
        default:
            // Any other id is taken as a link when window::LinkCommandAddress maps it to a
            // non-empty address; the address goes through SystemText before the shell opens it.
            if (const std::string address = window::LinkCommandAddress(id); !address.empty()) {
                OpenWithShell(SystemText(address));
            }
            break;
    }
}

bool CKavexDlg::OnSysCommand(WPARAM command) {
    if (!window::IsVersionInfoSystemCommand(static_cast<unsigned>(command))) return false;
    ShowVersionInfo();
    return true;
}

void CKavexDlg::ShowVersionInfo() {
    CInfoDlg dialog;
    (void)dialog.DoModal(m_hWnd);
}

void CKavexDlg::OnDropFiles(HDROP drop) {
    // 0xFFFFFFFF as the index asks for the number of dropped paths, not a path.
    const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::string> paths;
    paths.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        std::array<char, kDropPathBuffer> path{};
        const UINT length = ::DragQueryFileA(drop, i, path.data(), kDropPathBuffer);
        // DragQueryFileA returns the count of bytes copied; clamping keeps the string within the
        // buffer, so a 300-byte path keeps its first 259 bytes.
        paths.emplace_back(path.data(), std::min<std::size_t>(length, kDropPathBuffer - 1));
    }
    ::DragFinish(drop);
    // One batch: the list sorts the whole drop once, each folder followed by its contents.
    (void)m_targets.AddDropped(paths);
    // The list box is rebuilt from m_targets after the drop, whatever AddDropped reports.
    FillTargetList();
    m_rules.RefreshReplaceButton();
}

// Redraw is switched off while the list is emptied and refilled, then switched back on and the
// list invalidated once. LB_INITSTORAGE reserves the item count and the bytes with each
// terminator: "a" and "bc" reserve 2 items and 5 bytes.
void CKavexDlg::FillTargetList() {
    const HWND list = ::GetDlgItem(m_hWnd, IDC_TARGET_LIST);
    ::SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
    const std::vector<std::string>& items = m_targets.Items();
    std::size_t bytes = 0;
    for (const std::string& item : items) bytes += item.size() + 1;
    ::SendMessageA(list, LB_INITSTORAGE, items.size(), bytes);
    for (const std::string& item : items) {
        ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    // The horizontal scroll range from the widest of the longest items.
    std::vector<const std::string*> longest;
    for (const std::string& item : items) longest.push_back(&item);
    const std::size_t measured = std::min(kMeasuredItems, longest.size());
    // Byte length stands in for width, so only the 32 longest items by bytes are measured with the
    // list's own font; with 10 items, all 10 are.
    std::partial_sort(
        longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(measured), longest.end(),
        [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    LONG widest = 0;
    if (const HDC context = ::GetDC(list)) {
        const HGDIOBJ font = ::SelectObject(
            context, reinterpret_cast<HGDIOBJ>(::SendMessageA(list, WM_GETFONT, 0, 0)));
        for (std::size_t i = 0; i < measured; ++i) {
            SIZE size{};
            ::GetTextExtentPoint32A(context, longest[i]->c_str(),
                                    static_cast<int>(longest[i]->size()), &size);
            widest = std::max(widest, size.cx);
        }
        ::SelectObject(context, font);
        ::ReleaseDC(list, context);
    }
    ::SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 4), 0);
    ::SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

void CKavexDlg::OnClear() {
    m_targets.Clear();
    FillTargetList();
    m_rules.OnListCleared();
}

void CKavexDlg::OnReplace() {
    CRunSettingsDlg dialog;
    dialog.Choice() = window::PresetChoice(m_settings);
    // Cancelling the settings dialog leaves m_settings as it was and starts no run.
    if (dialog.DoModal(m_hWnd) != IDOK) return;
    window::ApplyChoice(dialog.Choice(), m_settings);
    // The run reports everything itself: its log, and message boxes for what stopped it.
    if (RunReplacement(*this) == RunOutcome::EndedBeforeStart) return;
    // Folders that could not be listed are named after the report, whatever its end.
    const SystemTexts texts(platform::ProcessCodePage());
    for (const UnlistedFolder& folder : m_targets.Unlisted()) {
        // Each line is preceded by kLineBreak, so the names follow the report's last line.
        MessageLog.append(kLineBreak).append(texts.UnlistedFolderLine(folder.path, folder.error));
    }
    // Called with false again after the run, as at initialisation.
    m_rules.UpdateData(false);
}

void CKavexDlg::ShowPopupMenu() {
    POINT cursor{};
    ::GetCursorPos(&cursor);  // where the pointer is now, not where the button was released
    const HMENU menu = ::LoadMenuA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAIN_POPUP));
    if (menu == nullptr) return;
    if (const HMENU popup = ::GetSubMenu(menu, 0)) {
        ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y,
                         0, m_hWnd, nullptr);
    }
    ::DestroyMenu(menu);
}

void CKavexDlg::PaintMinimized() {
    PAINTSTRUCT paint{};
    const HDC context = ::BeginPaint(m_hWnd, &paint);
    ::SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
    const int iconWidth = ::GetSystemMetrics(SM_CXICON);
    const int iconHeight = ::GetSystemMetrics(SM_CYICON);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Centred in the client area, with odd remainders rounded up: a client 37 pixels wide and a
    // 32-pixel icon give x = (37 - 32 + 1) / 2 = 3.
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    ::DrawIcon(context, x, y, m_hIcon);
    ::EndPaint(m_hWnd, &paint);
}

void CKavexDlg::OnOK() {
    // The rules are passed true before the dialog closes; cancelling skips this.
    m_rules.UpdateData(true);
    ::EndDialog(m_hWnd, IDOK);
}

void CKavexDlg::OnCancel() { ::EndDialog(m_hWnd, IDCANCEL); }

std::string CKavexDlg::PathBoxText() const { return ItemText(m_hWnd, IDC_DEFINITION_PATH); }

void CKavexDlg::ShowPathBoxText(const std::string& bytes) {
    SetItemText(m_hWnd, IDC_DEFINITION_PATH, bytes);
}

std::string CKavexDlg::MessageBoxText() const { return ItemText(m_hWnd, IDC_MESSAGE_BOX); }

void CKavexDlg::ShowMessageBoxText(const std::string& bytes) {
    SetItemText(m_hWnd, IDC_MESSAGE_BOX, bytes);
}

void CKavexDlg::EnableReplaceButton(bool enabled) {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_REPLACE), enabled ? TRUE : FALSE);
}

std::optional<std::string> CKavexDlg::AskFileName(FileDialogKind kind,
                                                  const std::string& initialFile,
                                                  std::string_view filter,
                                                  std::string_view defaultExtension) {
    const std::string filterBytes =
        window::CommonDialogFilter(SystemText(filter), platform::ProcessCodePage());
    const std::string extension(defaultExtension);
    // The buffer starts zero-filled and the initial file is cut to 32,767 bytes, so the dialog
    // always finds a terminating null.
    std::string buffer(kFileDialogBuffer, '\0');
    std::copy_n(initialFile.begin(), std::min(initialFile.size(), buffer.size() - 1),
                buffer.begin());
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_hWnd;
    dialog.lpstrFilter = filterBytes.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // No flag asks for the file to exist: the open dialog may return the path of a missing file.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    const BOOL confirmed =
        kind == FileDialogKind::Open ? ::GetOpenFileNameA(&dialog) : ::GetSaveFileNameA(&dialog);
    // nullopt when the user cancels or the dialog fails; otherwise the path up to the first null.
    if (!confirmed) return std::nullopt;
    return std::string(buffer.c_str());
}

std::optional<std::string> CKavexDlg::AskOpenPath(const std::string& initialFile,
                                                  std::string_view filter) {
    return AskFileName(FileDialogKind::Open, initialFile, filter, {});
}

std::optional<std::string> CKavexDlg::AskSavePath(std::string_view filter,
                                                  std::string_view defaultExtension) {
    return AskFileName(FileDialogKind::Save, {}, filter, defaultExtension);
}

void CKavexDlg::OpenInEditor(const std::string& path) { OpenWithShell(path); }

void CKavexDlg::ShowMessageBox(std::string_view text, std::string_view caption) {
    // Owned by the main window, or by the progress dialog while it holds the main window
    // disabled.
    const HWND owner =
        m_pProgress && m_pProgress->Handle() != nullptr ? m_pProgress->Handle() : m_hWnd;
    ::MessageBoxA(owner, std::string(text).c_str(), std::string(caption).c_str(), MB_OK);
}

void CKavexDlg::OpenProgress() {
    // Each run gets a new progress dialog, replacing any earlier one.
    m_pProgress = std::make_unique<CRunProgressDlg>();
    (void)m_pProgress->OpenProgress(m_hWnd);
}

void CKavexDlg::SetProgressRange(std::int32_t low, std::int32_t high) {
    if (m_pProgress) m_pProgress->SetProgressRange(low, high);
}

std::int32_t CKavexDlg::SetProgressPosition(std::int32_t position) {
    // Without a progress dialog, positions report 0 and TakeCancelRequest reports no cancel.
    return m_pProgress ? m_pProgress->SetProgressPosition(position) : 0;
}

void CKavexDlg::SetProgressStatus(std::string_view text) {
    if (m_pProgress) m_pProgress->SetProgressStatus(text);
}

bool CKavexDlg::TakeCancelRequest() { return m_pProgress && m_pProgress->TakeCancelRequest(); }

// Destroying the object closes the progress window; ShowMessageBox then falls back to the main
// window as owner.
void CKavexDlg::CloseProgress() { m_pProgress.reset(); }

}  // namespace kavex::winapp
