# Run as: cmake -DTOPICS=a,b,... -DSRC=<docs> -DOUT=<dir> -DGROFF=<groff> -P build_docs.cmake
# Writes help_texts.inc (every topic text as bytes), tarvelix_ug.ms (the guide
# source: guide.ms followed by one chapter per topic), tarvelix_ug.pdf (typeset
# by groff, with a fixed date so the same texts give the same bytes) and
# guide_pdf.inc (the PDF as bytes).
cmake_minimum_required(VERSION 3.20)
string(REPLACE "," ";" topics "${TOPICS}")

# name: C array name; file: the bytes; appends the array to the variable out.
function(tv_embed_bytes name file out)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(${out} "${${out}}static const unsigned char ${name}[${size} + 1] = {\n${bytes}0};\n" PARENT_SCOPE)
  set(${name}_size ${size} PARENT_SCOPE)
endfunction()

set(inc "// Generated from docs/topics by docs/build_docs.cmake; do not edit.\n")
set(table "")
file(READ ${SRC}/guide.ms guide)
foreach(topic ${topics})
  set(file ${SRC}/topics/${topic}.txt)
  tv_embed_bytes(kTopic_${topic} ${file} inc)
  string(APPEND table "    {\"${topic}\", kTopic_${topic}, ${kTopic_${topic}_size}},\n")

  # The chapter: the first line as its heading, the rest of the text as -help
  # prints it, in a fixed-width font. Backslashes and lines that begin with a
  # control character are escaped for troff.
  file(STRINGS ${file} lines ENCODING UTF-8)
  list(GET lines 0 heading)
  string(STRIP "${heading}" heading)
  string(APPEND guide ".bp\n.NH 1\n${heading}\n.XS\n${heading}\n.XE\n.LP\n.nf\n.ft CR\n.ps 8\n.vs 10\n")
  file(READ ${file} body)
  # The first line is the chapter's heading.
  string(FIND "${body}" "\n" eol)
  math(EXPR eol "${eol} + 1")
  string(SUBSTRING "${body}" ${eol} -1 body)
  string(REPLACE "\\" "\\e" body "${body}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" body "${body}")
  string(APPEND guide "${body}")
  if(NOT body MATCHES "\n$")
    string(APPEND guide "\n")
  endif()
  string(APPEND guide ".ps\n.vs\n.ft\n.fi\n")
endforeach()
string(APPEND guide ".bp\n.TC\n")
set(inc "${inc}\nstruct EmbeddedTopic {\n    const char* word;\n    const unsigned char* bytes;\n    unsigned long size;\n};\n")
set(inc "${inc}static const EmbeddedTopic kEmbeddedTopics[] = {\n${table}};\n")
file(WRITE ${OUT}/help_texts.inc.tmp "${inc}")
file(RENAME ${OUT}/help_texts.inc.tmp ${OUT}/help_texts.inc)

file(WRITE ${OUT}/tarvelix_ug.ms "${guide}")
set(ENV{SOURCE_DATE_EPOCH} 1670803200)
execute_process(COMMAND ${GROFF} -t -ms -Tpdf INPUT_FILE ${OUT}/tarvelix_ug.ms OUTPUT_FILE ${OUT}/tarvelix_ug.pdf.tmp
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groff could not typeset the user guide: ${err}")
endif()
file(RENAME ${OUT}/tarvelix_ug.pdf.tmp ${OUT}/tarvelix_ug.pdf)
set(pdf "// Generated from docs by docs/build_docs.cmake; do not edit.\n")
tv_embed_bytes(kGuidePdf ${OUT}/tarvelix_ug.pdf pdf)
set(pdf "${pdf}static const unsigned long kGuidePdfSize = ${kGuidePdf_size};\n")
file(WRITE ${OUT}/guide_pdf.inc.tmp "${pdf}")
file(RENAME ${OUT}/guide_pdf.inc.tmp ${OUT}/guide_pdf.inc)
