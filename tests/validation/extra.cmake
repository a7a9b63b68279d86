target_link_libraries(${program} PRIVATE OpenSSL::Crypto)
