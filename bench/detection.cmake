# Key detection: the offline analysis tool, the per-frame benchmark, and targets that render the
# labelled corpus into the build folder and measure the tool on it.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

add_executable(kadenzo-analyze ${CMAKE_CURRENT_LIST_DIR}/analyze/AnalyzeMain.cpp)
target_link_libraries(kadenzo-analyze PRIVATE kadenzo_detection kadenzo_decision PkgConfig::SNDFILE)
kadenzo_target_warnings(kadenzo-analyze)

kadenzo_add_benchmark(kadenzo_detection_bench ${CMAKE_CURRENT_LIST_DIR}/DetectionBench.cpp)
target_link_libraries(kadenzo_detection_bench PRIVATE kadenzo_detection)

# Rendered on demand only (cmake --build BUILD --target detection_corpus_report / detection_offline_rtf).
set(_corpus ${PROJECT_SOURCE_DIR}/tests/data/corpus)
set(_corpus_audio ${PROJECT_BINARY_DIR}/corpus-audio/full)
file(GLOB _corpus_midi CONFIGURE_DEPENDS ${_corpus}/midi/*.mid)
add_custom_command(
  OUTPUT ${_corpus_audio}/rendered.stamp ${_corpus_audio}/three-minutes.wav
  COMMAND ${_corpus}/render.sh ${_corpus_audio}
  # A three-minute piece: the longest one, played on until 180 s.
  COMMAND sox ${_corpus_audio}/openmsx__careless_perc_redfarn.wav ${_corpus_audio}/three-minutes.wav repeat 1 trim 0 180
  COMMAND ${CMAKE_COMMAND} -E touch ${_corpus_audio}/rendered.stamp
  DEPENDS ${_corpus}/render.sh ${_corpus_midi}
  COMMENT "Rendering the labelled corpus to audio"
  VERBATIM)
add_custom_target(kadenzo_corpus_audio DEPENDS ${_corpus_audio}/rendered.stamp)

add_custom_target(detection_offline_rtf
  COMMAND sh -c "$<TARGET_FILE:kadenzo-analyze> ${_corpus_audio}/three-minutes.wav | grep '^#'"
  DEPENDS kadenzo-analyze kadenzo_corpus_audio
  COMMENT "Real-time factor of the offline analysis on a three-minute piece"
  USES_TERMINAL VERBATIM)

add_custom_target(detection_corpus_report
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/detection-corpus.sh $<TARGET_FILE:kadenzo-analyze> ${_corpus_audio} ${_corpus}/labels.tsv
  DEPENDS kadenzo-analyze kadenzo_corpus_audio
  COMMENT "Most frequent key per corpus piece against its label"
  USES_TERMINAL VERBATIM)

# The live engine's CPU share on a private server playing a corpus piece.
add_executable(kadenzo-live-cpu ${CMAKE_CURRENT_LIST_DIR}/LiveCpuMain.cpp)
target_link_libraries(kadenzo-live-cpu PRIVATE kadenzo_platform_detection)
kadenzo_target_warnings(kadenzo-live-cpu)

add_custom_target(detection_live_cpu
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/detection-live-cpu.sh $<TARGET_FILE:kadenzo-live-cpu> ${_corpus_audio}/three-minutes.wav 20
  DEPENDS kadenzo-live-cpu kadenzo_corpus_audio
  COMMENT "CPU share of the live engine on system audio"
  USES_TERMINAL VERBATIM)
