// kavex.exe: the Windows window. Its settings live in the registry under
// HKEY_CURRENT_USER\Software\Mivra\<executable name>\Kavex.
// commctrl.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <memory>

#include "engine/RunSettingsStore.h"
#include "winapp/CKavexDlg.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    ::InitCommonControlsEx(&controls);
    const std::unique_ptr<kavex::platform::SettingsStore> store =
        kavex::platform::OpenRegistryStore(kavex::kSettingsOrganisation,
                                           kavex::SettingsApplicationName(), kavex::kSettingsGroup);
    {
        kavex::winapp::CKavexDlg dialog(*store);  // loads the settings
        (void)dialog.DoModal();
    }  // stores them
    return 0;
}
