# Every .c file beside this one is a consumer program, built twice: against
# the shared library (target shared) and the static one (target static).
# The version that the tree or package reports goes in as EXPECTED_VERSION,
# which the program compares with the header's.
function(add_consumers shared static version)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/*.c)
  foreach(source ${sources})
    get_filename_component(consumer ${source} NAME_WE)
    foreach(kind shared static)
      add_executable(${consumer}_${kind} ${source})
      target_compile_options(${consumer}_${kind} PRIVATE -Wall -Wextra -Werror -pedantic)
      target_compile_definitions(${consumer}_${kind} PRIVATE
        EXPECTED_VERSION="${version}")
    endforeach()
    target_link_libraries(${consumer}_shared PRIVATE ${shared})
    target_link_libraries(${consumer}_static PRIVATE ${static})
  endforeach()
endfunction()
