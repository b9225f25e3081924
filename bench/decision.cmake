# Key decision: the stabilizer over the labelled corpus, through the offline analysis tool's
# --stabilize (the tool and the rendered corpus come from the detection fragment).
# Rendered on demand only: cmake --build BUILD --target stabilizer_corpus_report
add_custom_target(stabilizer_corpus_report
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/stabilizer-corpus.sh $<TARGET_FILE:kadenzo-analyze>
          ${PROJECT_BINARY_DIR}/corpus-audio/full ${PROJECT_SOURCE_DIR}/tests/data/corpus/labels.tsv
  DEPENDS kadenzo-analyze kadenzo_corpus_audio
  COMMENT "First stabilizer lock per corpus piece against its label"
  USES_TERMINAL VERBATIM)
