# Shared target settings and the module helper: every module is a static library whose sources are
# the .cpp files below its Private/ folder and whose include root is its Public/ folder.

function(vq_target_defaults TARGET)
    target_compile_options(${TARGET} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    target_compile_definitions(${TARGET} PRIVATE VQ_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/")
endfunction()

# vq_add_module(Name [DEPS targets...])
function(vq_add_module NAME)
    cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE SRCS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Private/*.cpp)
    if(NOT SRCS)
        # A module whose sources are still to come (or header-only) is still a static library, so
        # callers can link it the same way either way.
        set(SRCS ${CMAKE_CURRENT_BINARY_DIR}/${NAME}Empty.cpp)
        file(WRITE ${SRCS} "// no sources yet\n")
    endif()
    add_library(${NAME} STATIC ${SRCS})
    target_include_directories(${NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Public
                                          PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Private)
    target_link_libraries(${NAME} PUBLIC ${M_DEPS})
    vq_target_defaults(${NAME})
endfunction()
