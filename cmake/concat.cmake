# Concatenates the files in PARTS into OUT.
string(REPLACE "|" ";" PARTS "${PARTS}")
file(WRITE ${OUT} "")
foreach(p ${PARTS})
  file(READ ${p} text)
  file(APPEND ${OUT} "${text}")
endforeach()
