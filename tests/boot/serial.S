# Writes a known text to the first serial port (COM1, 0x3F8) and nothing
# to the screen, then halts.
        .code16
        .text
        .globl _start
_start:
        cli
        xorw %ax, %ax
        movw %ax, %ds
        movw %ax, %ss
        movw $0x7c00, %sp
        movw $text, %si
next:   lodsb
        testb %al, %al
        jz halt
        movb %al, %ah
        movw $0x3fd, %dx         # line status: wait until it can take a byte
ready:  inb %dx, %al
        testb $0x20, %al
        jz ready
        movb %ah, %al
        movw $0x3f8, %dx
        outb %al, %dx
        jmp next
halt:   hlt
        jmp halt
text:   .asciz "Sectorsmith test disk: hello from COM1\r\n"
        .org 510
        .byte 0x55, 0xaa
