# Build settings: the one place where service addresses, the application identifier and the
# updater key are chosen. The default profile points every service at tavrune-sim on loopback.
# They feed build/generated/helmbay_build_settings.h (Shell) and ui/src/generated/buildSettings.ts (UI).

set(HELMBAY_SIM_ORIGIN "http://127.0.0.1:47800" CACHE STRING "Origin of the local simulator in the default profile")
set(HELMBAY_APP_ID "net.tavrune.cockpit" CACHE STRING "Application identifier (reverse domain, ends in .cockpit)")
set(HELMBAY_ACCOUNT_API_URL "${HELMBAY_SIM_ORIGIN}/account" CACHE STRING "Account API base URL")
set(HELMBAY_SIGNIN_URL "${HELMBAY_SIM_ORIGIN}/signin" CACHE STRING "Sign-in site URL")
set(HELMBAY_HUB_URL "${HELMBAY_SIM_ORIGIN}" CACHE STRING "Default control hub URL (the operator may change it in settings)")
set(HELMBAY_SETUP_URL "${HELMBAY_SIM_ORIGIN}/setup" CACHE STRING "Setup service base URL")
set(HELMBAY_RELEASE_URL "${HELMBAY_SIM_ORIGIN}/releases" CACHE STRING "Release server base URL")
set(HELMBAY_OBJECT_STORAGE_SCHEME "http" CACHE STRING "Scheme of signed object-storage links (https in production)")
set(HELMBAY_OBJECT_STORAGE_DOMAIN "localhost:47800" CACHE STRING "Object-storage domain; image hosts lie below it")
set(HELMBAY_SCOPE_HOSTS "" CACHE STRING "Extra HTTPS hosts for the Shell's URL scope (semicolon list); service hosts are added automatically")
# The updater trusts exactly one key: the Base64 text of a minisign public-key file
# (base64 -w0 KEY.pub). Empty means the public half of the development pair in sim/keys/, whose
# secret half the simulator's release server signs with; a release build sets its own.
set(HELMBAY_UPDATER_PUBKEY "" CACHE STRING "Updater Ed25519 public key (Base64 of a minisign public-key file); empty: the development key")
set(HELMBAY_DEV_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0MzNzBBRkVFNTJDMDAxRQpSV1FlQUN6bC9nbzN6QU1GcSt4TXcrcVhwZit4bENaUFdaRm1XQXJENXpHbmllRjRkZGQ3eHlTVQo=")
if(HELMBAY_UPDATER_PUBKEY STREQUAL "")
  set(HELMBAY_UPDATER_KEY "${HELMBAY_DEV_UPDATER_PUBKEY}")
else()
  set(HELMBAY_UPDATER_KEY "${HELMBAY_UPDATER_PUBKEY}")
endif()
set(HELMBAY_UPDATER_TARGET "linux-x86_64" CACHE STRING "Platform key of this build in the update feed (OS-ARCH)")
set(HELMBAY_UPDATER_ENDPOINT "${HELMBAY_RELEASE_URL}/latest-linux.json" CACHE STRING
    "Update feed URL ({{current_version}}, {{target}}, {{arch}}, {{bundle_type}} are replaced)")
option(HELMBAY_DEV_BUILD "Load the Deck UI from the development server on localhost:1420" OFF)

set(HELMBAY_VERSION "${PROJECT_VERSION}")
set(HELMBAY_PRODUCT_NAME "HELMBAY")

function(helmbay_host_of url out)
  string(REGEX REPLACE "^[a-z]+://([^/:]+).*$" "\\1" host "${url}")
  set(${out} "${host}" PARENT_SCOPE)
endfunction()

# HTTPS hosts of the URL scope: the service hosts plus any extra ones.
set(_scope ${HELMBAY_SCOPE_HOSTS})
foreach(u IN ITEMS "${HELMBAY_ACCOUNT_API_URL}" "${HELMBAY_SIGNIN_URL}" "${HELMBAY_HUB_URL}" "${HELMBAY_SETUP_URL}")
  if(u MATCHES "^https://")
    helmbay_host_of("${u}" h)
    list(APPEND _scope "${h}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _scope)
set(HELMBAY_SCOPE_HOST_LIST "${_scope}")

function(helmbay_generate_build_settings)
  set(HOSTS_CPP "")
  foreach(h IN LISTS HELMBAY_SCOPE_HOST_LIST)
    string(APPEND HOSTS_CPP "\"${h}\", ")
  endforeach()
  if(HELMBAY_DEV_BUILD)
    set(DEV_BUILD_CPP "true")
  else()
    set(DEV_BUILD_CPP "false")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/helmbay_build_settings.h.in
                 ${PROJECT_BINARY_DIR}/generated/helmbay_build_settings.h @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/buildSettings.ts.in
                 ${PROJECT_SOURCE_DIR}/ui/src/generated/buildSettings.ts @ONLY)
endfunction()
