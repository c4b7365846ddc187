# The libraries behind the methods that later tools write: bzip2 (method 12),
# LZMA and xz (methods 14 and 95) and Zstandard (methods 93 and 20). On Linux
# they are the system's (Debian: libbz2-dev, liblzma-dev, libzstd-dev). A
# cross build for Windows passes BW_DEPS_PREFIX, a folder with include/ and
# lib/ that holds static builds of the same versions; it is searched first.
#
# Result: the interface target bw_compression_libraries.

set(BW_DEPS_PREFIX "" CACHE PATH "Folder with include/ and lib/ of static compression libraries (cross builds)")
if(BW_DEPS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${BW_DEPS_PREFIX}")
  list(PREPEND CMAKE_PREFIX_PATH "${BW_DEPS_PREFIX}")
endif()

find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
if(BW_DEPS_PREFIX)
  find_library(ZSTD_LIBRARY NAMES libzstd.a zstd REQUIRED)
else()
  find_library(ZSTD_LIBRARY NAMES zstd REQUIRED)
endif()

add_library(bw_compression_libraries INTERFACE)
target_include_directories(bw_compression_libraries INTERFACE ${ZSTD_INCLUDE_DIR})
target_link_libraries(bw_compression_libraries INTERFACE BZip2::BZip2 LibLZMA::LibLZMA ${ZSTD_LIBRARY})
if(WIN32)
  # liblzma's header marks its functions for import from a DLL unless told
  # that the library is linked statically.
  target_compile_definitions(bw_compression_libraries INTERFACE LZMA_API_STATIC)
endif()
