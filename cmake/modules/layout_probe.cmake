# The layout test suite sees every item that ImGui lays out: the linker sends the toolkit's own calls of
# ItemAdd (every widget, text and spacing item), Begin and BeginChild through the suite's recorder first
# (tests/unit/gui_layout/item_recorder.cpp). Nothing else is linked this way.
function(kestrion_record_imgui_items)
  if(TARGET unit_gui_layout)
    target_link_options(unit_gui_layout PRIVATE
      "LINKER:--wrap=_ZN5ImGui7ItemAddERK6ImRectjPS1_i"
      "LINKER:--wrap=_ZN5ImGui5BeginEPKcPbi"
      "LINKER:--wrap=_ZN5ImGui10BeginChildEPKcRK6ImVec2bi")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kestrion_record_imgui_items)
