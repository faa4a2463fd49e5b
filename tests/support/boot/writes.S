# Writes over its own disk through the BIOS (int 13h): sector 2 of the
# floppy becomes 512 bytes of 0xEE. Then it says on the screen whether the
# write went through. A boot that copies the disk first leaves the user's
# image as it was all the same.
        .include "sector.inc"
        begin es=1
        movw $0x7e00, %di        # the sector's bytes, just past this one
        movw $256, %cx
        movw $0xeeee, %ax
        rep stosw
        movw $0x0301, %ax        # write 1 sector
        movw $0x0002, %cx        # cylinder 0, sector 2
        xorb %dh, %dh            # head 0; DL is the boot drive
        movw $0x7e00, %bx
        int $0x13
        movw $written, %si
        jnc say
        movw $failed, %si
say:    print
        stop
written: .asciz "Sectorsmith test disk: sector 2 written"
failed:  .asciz "Sectorsmith test disk: the write failed"
        signature
