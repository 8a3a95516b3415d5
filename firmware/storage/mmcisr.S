@ SSP interrupt handler of a background block: a complete IRQ-mode handler in
@ ARM state, entered straight from the VIC's vector. It follows mmcisr.cpp
@ step for step. Six words of the 32-byte IRQ stack; no calls.

        .syntax unified
        .arm
        .text

        @ SSP block and the registers used, as firmware/chip/lpc2103.h names them
        .equ SSP_BASE,     0xE0068000
        .equ SSPDR_OFF,    0x08
        .equ SSPSR_OFF,    0x0C
        .equ SSPIMSC_OFF,  0x14
        .equ SSPRIS_OFF,   0x18
        .equ RXRIS,        0x04
        .equ TXRIS,        0x08
        .equ SSPSR_TFE,    0x01
        .equ FIFOS_MASK,   0x05         @ TFE | RNE
        .equ VICVectAddr,  0xFFFFF030
        .equ FILL,         0xFF

        .section .text.SD_ReadBlock_ISR,"ax",%progbits
        .global SD_ReadBlock_ISR
        .type   SD_ReadBlock_ISR, %function
        .align  2
SD_ReadBlock_ISR:
        sub     lr, lr, #4
        stmfd   sp!, {r0-r3, r12, lr}
        ldr     r12, =SSP_BASE
        ldr     r3, =iSD_ReadBytes
        ldr     r2, [r3]                        @ bytes still to store

        @ Receive: two bytes when the FIFO is half full (as many as the feed
        @ pushes, so it never overruns), else one; keep those still wanted,
        @ drop the rest (the CRC, unrequested data)
        ldr     r1, =pSDReadPtr
        ldr     r1, [r1]
        ldrb    r0, [r12, #SSPRIS_OFF]
        tst     r0, #RXRIS
        beq     one
        ldrh    r0, [r12, #SSPDR_OFF]
        cmp     r2, #0
        strbgt  r0, [r1], #1
        subgt   r2, r2, #1
one:
        ldrh    r0, [r12, #SSPDR_OFF]
        cmp     r2, #0
        strbgt  r0, [r1], #1
        subgt   r2, r2, #1
        ldr     r0, =pSDReadPtr
        str     r1, [r0]
        str     r2, [r3]

        @ Feed: two dummy bytes while the transmit FIFO is at most half full
feed:
        ldr     r3, =iSD_FeedBytes
        ldr     r1, [r3]                        @ dummy bytes still to push
        ldrb    r0, [r12, #SSPRIS_OFF]
        tst     r0, #TXRIS
        beq     tail
        cmp     r1, #1
        ble     tail
        mov     r0, #FILL
        strh    r0, [r12, #SSPDR_OFF]
        strh    r0, [r12, #SSPDR_OFF]
        sub     r1, r1, #2
        str     r1, [r3]

        @ End of block: everything stored and clocked, both FIFOs empty
tail:
        orrs    r0, r1, r2
        bne     ack
        ldrb    r0, [r12, #SSPSR_OFF]
        and     r0, r0, #FIFOS_MASK
        cmp     r0, #SSPSR_TFE
        moveq   r0, #0
        strbeq  r0, [r12, #SSPIMSC_OFF]

ack:
        ldr     r0, =VICVectAddr
        mov     r1, #0
        str     r1, [r0]
        ldmfd   sp!, {r0-r3, r12, pc}^
        .ltorg
        .size   SD_ReadBlock_ISR, . - SD_ReadBlock_ISR
