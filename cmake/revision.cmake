# Writes the product version text into a header for the resource compiler, touching it only
# when the text changes so that an unchanged revision rebuilds nothing.
# In: SOURCE_DIR, OUTPUT, REVISION (may be empty: then the git commit of SOURCE_DIR).
if(REVISION STREQUAL "")
  execute_process(
    COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
    OUTPUT_VARIABLE REVISION
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE git_result)
  if(NOT git_result EQUAL 0 OR REVISION STREQUAL "")
    message(FATAL_ERROR "No git commit found for ${SOURCE_DIR}: set -DTORVANE_REVISION=<revision>.")
  endif()
endif()
if(NOT REVISION MATCHES "^[0-9A-Za-z._-]+$")
  message(FATAL_ERROR "TORVANE_REVISION holds characters other than letters, digits, '.', '_' and '-': ${REVISION}")
endif()
file(CONFIGURE OUTPUT "${OUTPUT}.new"
  CONTENT "#define TORVANE_PRODUCT_VERSION \"1.14.0+${REVISION}\"\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
