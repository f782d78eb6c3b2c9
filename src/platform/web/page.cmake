# The web page, included from src/: the program over the page's back-end, the synth as a module
# of its own for the audio worklet, the console fonts unpacked as the page's data, and the page's
# own files, all in page/ of the build.
set(page_dir ${CMAKE_BINARY_DIR}/page)
file(MAKE_DIRECTORY ${page_dir})

brimtone_library(brimtone_platform_web platform/web)
target_link_libraries(brimtone_platform_web PUBLIC brimtone_platform_text_mode brimtone_console)

# The fonts the window reads, by the names its header gives, unpacked: the page has no zlib.
set(font_dir ${CMAKE_CURRENT_BINARY_DIR}/fonts)
file(MAKE_DIRECTORY ${font_dir})
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/platform/text_mode/text_mode_font.h font_lines
     REGEX "\"/usr/share/consolefonts/[^\"]+\"")
set(unpacked_fonts)
foreach(line ${font_lines})
    string(REGEX MATCH "/usr/share/consolefonts/[^\"]+" font ${line})
    if(NOT EXISTS ${font})
        message(FATAL_ERROR "The page's font ${font} is missing; it comes with the Debian package console-setup-linux")
    endif()
    get_filename_component(name ${font} NAME)
    string(REGEX REPLACE "\\.gz$" "" name ${name})
    add_custom_command(OUTPUT ${font_dir}/${name} COMMAND sh -c "gzip -dc \"$0\" > \"$1\"" ${font} ${font_dir}/${name}
                       DEPENDS ${font} VERBATIM)
    list(APPEND unpacked_fonts ${font_dir}/${name})
endforeach()
add_custom_target(brimtone_page_fonts DEPENDS ${unpacked_fonts})

add_executable(brimtone_page web_main.cpp)
target_link_libraries(brimtone_page PRIVATE brimtone_shell brimtone_platform_web)
add_dependencies(brimtone_page brimtone_page_fonts)
set_target_properties(brimtone_page PROPERTIES OUTPUT_NAME brimtone SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${page_dir}
                                               LINK_DEPENDS "${unpacked_fonts}")
# The program's waits give the browser its thread back through Asyncify; a run's end unwinds as an
# exception, as it does natively.
target_link_options(brimtone_page PRIVATE -fexceptions -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sENVIRONMENT=web
                    -sEXIT_RUNTIME=0 "SHELL:--preload-file ${font_dir}@/fonts")

# The synth alone, without exceptions or a runtime: the worklet instantiates it itself.
brimtone_library(brimtone_web_synth platform/audio SOURCES
                 ${CMAKE_CURRENT_SOURCE_DIR}/platform/audio/band_limited_synth.cpp)
target_link_libraries(brimtone_web_synth PUBLIC brimtone_console)
target_compile_options(brimtone_web_synth PRIVATE -fno-exceptions)
add_executable(brimtone_synth platform/web/worklet/synth_module.cpp)
target_compile_options(brimtone_synth PRIVATE -fno-exceptions)
target_link_libraries(brimtone_synth PRIVATE brimtone_web_synth)
set_target_properties(brimtone_synth PROPERTIES SUFFIX .wasm RUNTIME_OUTPUT_DIRECTORY ${page_dir})
target_link_options(brimtone_synth PRIVATE -fno-exceptions -sSTANDALONE_WASM --no-entry)

foreach(file index.html page.js synth_worklet.js)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/platform/web/page/${file} ${page_dir}/${file} COPYONLY)
endforeach()
