# The About box and its artwork.
target_sources(tessaly_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/About.h
    ${CMAKE_CURRENT_LIST_DIR}/About.cpp
    ${CMAKE_CURRENT_LIST_DIR}/about.qrc)
