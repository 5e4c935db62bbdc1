// The outward addresses of the plug-in: the update server's base address (scheme and host), the
// maker's home page and the product page. They are fixed when the plug-in is built (CMake cache
// variables QM_UPDATE_URL, QM_HOME_PAGE_URL, QM_PRODUCT_PAGE_URL); the environment variable
// QUILLMARK_UPDATE_URL overrides the update address, and set but empty it means none.
#pragma once

#include <string>

// The update server's base address without a closing "/", or empty: then no request is ever sent.
std::string UpdateServerBase();
std::string HomePageURL();
std::string ProductPageURL();

inline constexpr const char* kPluginVersionText = "m1.0";  // the version the server is told
inline constexpr const char* kSystemTag = "CS5x64";        // the host generation the server is told
inline constexpr const char* kUpdateScript = "/RegServer/updates/quillmark3/getupdates.php";
