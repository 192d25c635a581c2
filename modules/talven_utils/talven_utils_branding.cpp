// The maker's branding and the version check (over HTTP).
#include "talven_utils.h"

#include "branding/talven_VersionChecker.cpp"
#include "branding/talven_BrandingPrefab.cpp"
