# Writes varnock.pc for `pkg-config --cflags --libs varnock`. The file finds its prefix from its
# own place (${pcfiledir}), so it stays right for `cmake --install --prefix DIR` and DESTDIR.
#
# What a user links besides -lvarnock depends on the kind of library: a static archive records
# none of its dependencies, so OpenSSL, bzip2 and the thread library belong in Requires and Libs
# (every link needs them); a shared library has them as its own dependencies, so they go in
# Requires.private and Libs.private, which only `pkg-config --static` adds.
function(varnock_write_pkg_config output)
  set(pcdir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(VARNOCK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(VARNOCK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  else()
    # One ".." for each component of the pkgconfig directory below the prefix.
    string(REGEX REPLACE "[^/]+" ".." up "${pcdir}")
    set(VARNOCK_PC_PREFIX "\${pcfiledir}/${up}")
    set(VARNOCK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(VARNOCK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(VARNOCK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()

  set(requires "libssl >= 3.0.0, libcrypto >= 3.0.0")
  set(libs "-lbz2 -pthread")
  set(sanitizer "")
  if(VARNOCK_SANITIZE)
    # A library built with the sanitizers needs their runtime in every program that links it.
    set(sanitizer " -fsanitize=address,undefined")
  endif()
  if(VARNOCK_SHARED)
    set(VARNOCK_PC_REQUIRES "Requires.private: ${requires}")
    set(VARNOCK_PC_LIBS "${sanitizer}")
    set(VARNOCK_PC_LIBS_PRIVATE "Libs.private: ${libs}")
  else()
    set(VARNOCK_PC_REQUIRES "Requires: ${requires}")
    set(VARNOCK_PC_LIBS " ${libs}${sanitizer}")
    set(VARNOCK_PC_LIBS_PRIVATE "")
  endif()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/varnock.pc.in ${output} @ONLY)
endfunction()
