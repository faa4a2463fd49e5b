# Leaves text mode for the BIOS's 320 x 200 graphics mode 13h (int 10h,
# AH=0), fills the screen with one colour and halts: a guest whose screen
# holds no text.
        .include "sector.inc"
        begin
        movw $0x0013, %ax        # set video mode 13h
        int $0x10
        movw $0xa000, %ax
        movw %ax, %es
        xorw %di, %di
        movb $0x0f, %al          # white
        movw $64000, %cx
        cld
        rep stosb
        stop
        signature
