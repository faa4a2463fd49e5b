# Prints, through the BIOS (int 10h), a line longer than the screen's 80
# columns: the BIOS wraps it, and its words run on from the end of the
# first row into the next. Then halts.
        .include "sector.inc"
        begin
        movw $text, %si
        print
        stop
text:   .fill 70, 1, '.'
        .asciz "Sectorsmith wraps at column 80"
        signature
