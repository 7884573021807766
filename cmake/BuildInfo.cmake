# Where an installed program keeps its files, and the header that tells the
# code the version and those places. Paths are relative to the executable's
# folder, so any prefix (/usr, /usr/local, a staging folder) works.
include(GNUInstallDirs)
set(VEXA_DATA_DIR ${CMAKE_INSTALL_DATADIR}/vexa)
set(VEXA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vexa)
file(RELATIVE_PATH VEXA_DATA_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${VEXA_DATA_DIR})
file(RELATIVE_PATH VEXA_DOC_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${VEXA_DOC_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_info.h.in ${CMAKE_BINARY_DIR}/generated/build_info.h @ONLY)
add_library(vexa_build_info INTERFACE)
target_include_directories(vexa_build_info INTERFACE ${CMAKE_BINARY_DIR}/generated)
