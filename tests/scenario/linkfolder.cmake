# Links every file of FROM into TO (the program itself excepted), replacing older links.
file(MAKE_DIRECTORY ${TO})
file(GLOB entries RELATIVE ${FROM} ${FROM}/*)
foreach(entry ${entries})
  if(entry STREQUAL "Q7Ctrl")
    continue()
  endif()
  file(CREATE_LINK ${FROM}/${entry} ${TO}/${entry} SYMBOLIC)
endforeach()
