# The demo program these tests run.
if(TARGET orvane-demo)
  add_dependencies(test_${name} orvane-demo)
  target_compile_definitions(test_${name} PRIVATE ORVANE_DEMO_PATH="$<TARGET_FILE:orvane-demo>")
endif()
