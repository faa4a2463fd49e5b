# Writes a known text to the first serial port (COM1, 0x3F8) and nothing
# to the screen, then halts.
        .include "sector.inc"
        begin sti=0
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
        stop cli=0
text:   .asciz "Sectorsmith test disk: hello from COM1\r\n"
        signature
