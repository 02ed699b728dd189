#pragma once
// The catalogue and capability as generated at build time from
// src/platform/manifests, src/acl/app_manifest.json and config/capabilities.

#include "acl/catalogue_source.h"
#include "acl/permission.h"

namespace tamvo::acl {

/// Every manifest, by key: the platform's and the program's own.
TextMap<PermissionManifest> catalogue_manifests();

/// The capability's command grants, origins still naming host settings.
CapabilityTemplate catalogue_capability();

}  // namespace tamvo::acl
