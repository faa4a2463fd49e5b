# The boot sector of a small hobby system's floppy: the jump over the
# parameter block, the block itself as mkfs.fat writes it for a 1.44 MB
# disk of serial 2B1E-6A10 with no label (so that writing the whole sector
# over the formatted disk keeps its file system), then code that says
# hello on the screen and stops.
        .include "sector.inc"
        .code16
        .text
        .globl _start
_start: .byte 0xeb, start - _start - 2   # a short jump over the block, as mkfs.fat's
        nop
        .ascii "mkfs.fat"                # the OEM name
        .word 512                        # bytes a sector
        .byte 1                          # sectors a cluster
        .word 1                          # reserved sectors
        .byte 2                          # FATs
        .word 224                        # root folder entries
        .word 2880                       # sectors in all
        .byte 0xf0                       # media descriptor
        .word 9                          # sectors a FAT
        .word 18                         # sectors a track
        .word 2                          # heads
        .long 0                          # hidden sectors
        .long 0                          # sectors in all, 32 bits
        .byte 0                          # drive number
        .byte 0                          # reserved
        .byte 0x29                       # the extended block's signature
        .long 0x2b1e6a10                 # volume serial
        .ascii "NO NAME    "             # volume label
        .ascii "FAT12   "                # file system type
start:  cli
        xorw %ax, %ax
        movw %ax, %ds
        movw %ax, %ss
        movw $0x7c00, %sp
        sti
        movw $text, %si
        print
        stop
text:   .asciz "Hobby OS: loading KERNEL.BIN\r\n"
        signature
