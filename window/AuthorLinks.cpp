/*
 * Builds the addresses that the popup menu's link commands open. Only the mail address is put
 * together here; the others are constants.
 */
#include "window/AuthorLinks.h"

namespace kavex::window {

std::string MailAuthorAddress() {
    return std::string("mailto:") + kAuthorMailAddress + "?Subject=" + kMailSubject;
}

std::string LinkCommandAddress(int command) {
    switch (command) {
        case kOpenAuthorPage:
            return kAuthorPageAddress;
        case kMailAuthor:
            return MailAuthorAddress();
        case kDownloadLatest:
            return kDownloadAddress;
        case kOpenCompanionService:
            return kCompanionServiceAddress;
        // The version, preview and undo commands carry no address.
        default:
            return {};
    }
}

}  // namespace kavex::window
