# Prints a short text, then ends QEMU through isa-debug-exit at port 0xF4
# with code 42: QEMU exits with (42 << 1) | 1 = 85.
        .include "sector.inc"
        begin
        movw $text, %si
        print
        movb $42, %al
        outb %al, $0xf4
        stop                     # only without the exit device
text:   .asciz "Sectorsmith test disk: exiting with 42"
        signature
