@ Sample interrupt handlers for VIC slot 3, target form (audioisr.cpp is the
@ host twin). Entered straight from the IRQ vector's LDR PC,[PC,#-0xFF0] in
@ ARM state; each saves only its working registers on the 32-byte IRQ stack
@ and returns itself, since the vector does no entry or exit work.

        .syntax unified
        .arm
        .text

        .equ    SPI0_BASE_HI, 0xE0000000      @ 0xE0020000 in two immediates
        .equ    SPI0_BASE_LO, 0x00020000
        .equ    S0SPSR, 0x04
        .equ    S0SPDR, 0x08
        .equ    S0SPINT, 0x1C
        @ VICVectAddr (0xFFFFF030) reached from the register that holds the 0
        @ written to it.
        .equ    VICVECTADDR_FROM_ZERO, -0xFD0
        @ AudioRing offsets (checked by static_assert in audio.cpp).
        .equ    RING_PLAY, 4
        .equ    RING_SIZE, 12

@ DAC_ISR(): sends audioBuffer[iPlayPtr], then iPlayPtr += 2, wrapping at
@ audioSize. 16 bytes of IRQ stack. The ring is read before the port is
@ touched, so that the three SPI0 accesses and the VIC's come in one run.
        .global DAC_ISR
        .type   DAC_ISR, %function
        .align  2
DAC_ISR:
        stmfd   sp!, {r0-r3}
        ldr     r0, .Lring
        ldmia   r0, {r1, r3}                    @ audioBuffer, iPlayPtr
        @ A halfword-aligned word load rotates the addressed slot into the low
        @ half, which is all that the 16-bit port write sends; it saves the add
        @ that LDRH's missing scaled offset would need.
        ldr     r1, [r1, r3, lsl #1]
        ldrh    r2, [r0, #RING_SIZE]
        add     r3, r3, #2
        cmp     r3, r2
        movhs   r3, #0
        str     r3, [r0, #RING_PLAY]
        mov     r0, #SPI0_BASE_HI
        orr     r0, r0, #SPI0_BASE_LO
        ldr     r2, [r0, #S0SPSR]               @ status read is half the acknowledge
        mov     r2, #1
        str     r2, [r0, #S0SPINT]
        strh    r1, [r0, #S0SPDR]               @ goes out in the next board frame
        mov     r0, #0
        str     r0, [r0, #VICVECTADDR_FROM_ZERO]
        ldmfd   sp!, {r0-r3}
        subs    pc, lr, #4
.Lring:
        .word   audioRing
        .size   DAC_ISR, . - DAC_ISR

@ DAC_Silent_ISR(): sends 0 and leaves the ring alone. 8 bytes of IRQ stack.
        .global DAC_Silent_ISR
        .type   DAC_Silent_ISR, %function
        .align  2
DAC_Silent_ISR:
        stmfd   sp!, {r0-r1}
        mov     r0, #SPI0_BASE_HI
        orr     r0, r0, #SPI0_BASE_LO
        ldr     r1, [r0, #S0SPSR]
        mov     r1, #1
        str     r1, [r0, #S0SPINT]
        mov     r1, #0
        strh    r1, [r0, #S0SPDR]
        str     r1, [r1, #VICVECTADDR_FROM_ZERO]
        ldmfd   sp!, {r0-r1}
        subs    pc, lr, #4
        .size   DAC_Silent_ISR, . - DAC_Silent_ISR
