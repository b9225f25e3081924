# Run by `cmake --install`: writes the desktop entry for the prefix being installed to and installs
# it into <prefix>/<datadir>/applications. Set before: KADENZO_DESKTOP_TEMPLATE, KADENZO_DESKTOP_ID,
# KADENZO_INSTALL_BINDIR, KADENZO_INSTALL_DATADIR, KADENZO_DESKTOP_STAGING.

foreach(_dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${KADENZO_INSTALL_${_dir}}")
    set(_${_dir} "${KADENZO_INSTALL_${_dir}}")
  else()
    set(_${_dir} "${CMAKE_INSTALL_PREFIX}/${KADENZO_INSTALL_${_dir}}")
  endif()
endforeach()

# The Exec key's rules: "%" is written "%%"; a path with a blank or another reserved character
# stands in double quotes, inside which ", `, $ and \ take a backslash; then, as in every string
# value of the entry, each backslash is written twice.
set(KADENZO_EXEC "${_BINDIR}/kadenzo")
string(REPLACE "%" "%%" KADENZO_EXEC "${KADENZO_EXEC}")
if(KADENZO_EXEC MATCHES [=[[ 	"'\\><~|&;$*?#()`]]=])
  string(REPLACE "\\" "\\\\" KADENZO_EXEC "${KADENZO_EXEC}")
  string(REPLACE "\"" "\\\"" KADENZO_EXEC "${KADENZO_EXEC}")
  string(REPLACE "`" "\\`" KADENZO_EXEC "${KADENZO_EXEC}")
  string(REPLACE "$" "\\$" KADENZO_EXEC "${KADENZO_EXEC}")
  set(KADENZO_EXEC "\"${KADENZO_EXEC}\"")
  string(REPLACE "\\" "\\\\" KADENZO_EXEC "${KADENZO_EXEC}")
endif()

# Staged per prefix, so that installs to different prefixes never share the file.
string(MD5 _prefix_hash "${CMAKE_INSTALL_PREFIX}")
set(_staged "${KADENZO_DESKTOP_STAGING}/${_prefix_hash}/${KADENZO_DESKTOP_ID}.desktop")
configure_file("${KADENZO_DESKTOP_TEMPLATE}" "${_staged}" @ONLY)
file(INSTALL DESTINATION "${_DATADIR}/applications" TYPE FILE FILES "${_staged}")
