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
    if (const char* chosen = std::getenv("QUILLMARK_UPDATE_URL")) return chosen;
    return QM_UPDATE_URL;
}

std::string HomePageURL() { return QM_HOME_PAGE_URL; }

std::string ProductPageURL() { return QM_PRODUCT_PAGE_URL; }
