# Cross build for Windows (x86_64) with Debian's MinGW-w64 compilers. The
# -posix compilers are used: GoogleTest needs their std::mutex. Everything is
# linked statically, so the .exe files need no MinGW runtime beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# GCC keeps the stack of 64-bit Windows aligned to 16 bytes only, so a 32-byte
# vector it spills (the 256-bit CRC-32 folding) could land on an address that
# an aligned move faults on: the assembler turns aligned moves into unaligned
# ones, which cost nothing on aligned data.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Test programs run under Wine's 64-bit loader, which the wine64 package puts
# outside PATH. ctest runs them through it; the prefix and the server are set
# up by the caller (scripts/wine-session.sh).
execute_process(COMMAND dpkg -L wine64 OUTPUT_VARIABLE BW_WINE64_FILES ERROR_QUIET)
string(REGEX MATCH "[^\n]*/wine64\n" BW_WINE64_LOADER "${BW_WINE64_FILES}\n")
string(STRIP "${BW_WINE64_LOADER}" BW_WINE64_LOADER)
if(BW_WINE64_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BW_WINE64_LOADER})
endif()
