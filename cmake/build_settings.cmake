# Endpoints and keys built into the client. The defaults are reserved names that reach no real service.
set(KESTRION_DEFAULT_SERVER_URL "https://kestrion.example" CACHE STRING
    "Default server base URL: absolute HTTPS URL without a trailing slash")
set(KESTRION_RELEASE_MANIFEST_URL "https://updates.kestrion.example/releases/latest/download/update-manifest.json" CACHE STRING
    "URL of the signed release manifest")
set(KESTRION_DEFAULT_STUN_SERVER "stun.kestrion.example:19302" CACHE STRING
    "Default STUN server (host:port)")
set(KESTRION_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Release-signing Ed25519 public key, padded standard base64 (44 characters); empty disables updates")
set(KESTRION_GAMEPAD_LIBRARY "libkestrion_vigem.so" CACHE STRING
    "Name or path of the virtual game-pad client library loaded at run time")

string(REGEX MATCH "/$" _trailing_slash "${KESTRION_DEFAULT_SERVER_URL}")
if(_trailing_slash)
  message(FATAL_ERROR "KESTRION_DEFAULT_SERVER_URL must not end with a slash")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.hpp @ONLY)
