# Prints a short text, then ends QEMU through isa-debug-exit at port 0xF4
# with code 42: QEMU exits with (42 << 1) | 1 = 85.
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
        movb $0x0e, %ah
        xorw %bx, %bx
next:   lodsb
        testb %al, %al
        jz done
        int $0x10
        jmp next
done:   movb $42, %al
        outb %al, $0xf4
halt:   cli                      # only without the exit device
        hlt
        jmp halt
text:   .asciz "Sectorsmith test disk: exiting with 42"
        .org 510
        .byte 0x55, 0xaa
