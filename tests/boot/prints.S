# Prints a known text on the screen through the BIOS (int 10h) and nothing
# on the serial line, then halts. The moment the text is printed it writes
# a mark to the debug port 0xE9, for a benchmark to time from.
        .code16
        .text
        .globl _start
_start:
        cli
        xorw %ax, %ax
        movw %ax, %ds
        movw %ax, %ss
        movw $0x7c00, %sp
        sti
        movw $text, %si
        movb $0x0e, %ah          # teletype output
        xorw %bx, %bx            # page 0
next:   lodsb
        testb %al, %al
        jz printed
        int $0x10
        jmp next
printed:
        movb $'!', %al
        outb %al, $0xe9
halt:   cli
        hlt
        jmp halt
text:   .asciz "Sectorsmith test disk: hello from int 10h"
        .org 510
        .byte 0x55, 0xaa
