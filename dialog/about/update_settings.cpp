#include "update_settings.h"

#include <cstdlib>

#ifndef QM_UPDATE_URL
#define QM_UPDATE_URL ""
#endif
#ifndef QM_HOME_PAGE_URL
#define QM_HOME_PAGE_URL ""
#endif
#ifndef QM_PRODUCT_PAGE_URL
#define QM_PRODUCT_PAGE_URL ""
#endif

std::string UpdateServerBase() {
    const char* chosen = std::getenv("QUILLMARK_UPDATE_URL");
    std::string base = chosen ? chosen : QM_UPDATE_URL;
    // "http://host/" names the same server as "http://host": the script's path brings its own "/".
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string HomePageURL() { return QM_HOME_PAGE_URL; }

std::string ProductPageURL() { return QM_PRODUCT_PAGE_URL; }
