# Compiler flags of Varnock's own targets. Nothing here is set on a directory or globally, so a
# project that takes Varnock in through add_subdirectory() or FetchContent keeps its own flags,
# and its targets see none of ours.

# Warnings, and the sanitizer or fuzzing instrumentation when the build asks for them, on one of
# our targets.
function(varnock_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VARNOCK_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
  endif()
  if(VARNOCK_FUZZ)
    # Coverage instrumentation, so libFuzzer sees the code it exercises; the fuzzer's own main is
    # linked only into the fuzz targets.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Links a test, benchmark or fuzz program with the outside libraries its source includes itself
# (OpenSSL, zlib or nettle as a peer to measure or check against), and with nothing else.
function(varnock_link_included_peers target source)
  file(STRINGS ${source} includes REGEX "^#include <(openssl|zlib|nettle)")
  if(includes MATCHES "<openssl/")
    target_link_libraries(${target} PRIVATE OpenSSL::Crypto)
  endif()
  if(includes MATCHES "<zlib.h>")
    find_package(ZLIB REQUIRED)
    target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
  endif()
  if(includes MATCHES "<nettle/")
    find_library(NETTLE_LIBRARY nettle REQUIRED)
    target_link_libraries(${target} PRIVATE ${NETTLE_LIBRARY})
  endif()
endfunction()
