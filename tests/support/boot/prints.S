# Prints a known text on the screen through the BIOS (int 10h) and nothing
# on the serial line, then halts. The moment the text is printed it writes
# a mark to the debug port 0xE9, for a benchmark to time from.
        .include "sector.inc"
        begin
        movw $text, %si
        print
        movb $'!', %al
        outb %al, $0xe9
        stop
text:   .asciz "Sectorsmith test disk: hello from int 10h"
        signature
