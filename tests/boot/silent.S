# Never prints anything, anywhere: it halts at once.
        .code16
        .text
        .globl _start
_start:
        cli
halt:   hlt
        jmp halt
        .org 510
        .byte 0x55, 0xaa
