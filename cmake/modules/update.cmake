# Release-manifest signatures are checked with OpenSSL's Ed25519, whose acceptance rule is the plain
# RFC 8032 one that the release format asks for.
target_link_libraries(kestrion_protocol PRIVATE OpenSSL::Crypto)
