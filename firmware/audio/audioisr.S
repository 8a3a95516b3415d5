@ Sample interrupt handlers for VIC slot 3, target form (audioisr.cpp is the
@ host twin). Entered straight from the IRQ vector's LDR PC,[PC,#-0xFF0] in
@ ARM state; each returns itself, since the vector does no entry or exit work.
@ They work in r8-r12 of the FIQ bank, which nothing else uses (the FIQ is
@ parked for good, crt0.S), so there is nothing to save: a mode switch costs
@ one cycle where each stacked register costs two, and the IRQ stack is left
@ to the card's block handler.

        .syntax unified
        .arm
        .text

        @ Interrupts stay masked in both: the FIQ bank's registers are
        @ borrowed, and the return takes IRQ mode's lr and SPSR.
        .equ    MODE_FIQ_MASKED, 0xD1
        .equ    MODE_IRQ_MASKED, 0xD2
        .equ    SPI0_BASE_HI, 0xE0000000      @ 0xE0020000 in two immediates
        .equ    SPI0_BASE_LO, 0x00020000
        .equ    S0SPSR, 0x04
        .equ    S0SPDR, 0x08
        .equ    S0SPINT, 0x1C
        @ VICVectAddr (0xFFFFF030) reached from the register that holds the 0
        @ written to it.
        .equ    VICVECTADDR_FROM_ZERO, -0xFD0
        @ AudioRing's place and offsets (held by the linker script and by
        @ static_assert in audio.cpp).
        .equ    RING_ADDRESS, 0x40000000
        .equ    RING_PLAY, 4
        .equ    RING_SIZE, 12

@ DAC_ISR(): sends audioBuffer[iPlayPtr], then iPlayPtr += 2, wrapping at
@ audioSize. The ring is read before the port is touched, so that the three
@ SPI0 accesses and the VIC's come in one run. The record heads RAM (the
@ linker script holds it there), so one MOV finds it: no literal load from
@ flash.
        .global DAC_ISR
        .type   DAC_ISR, %function
        .align  2
DAC_ISR:
        msr     CPSR_c, #MODE_FIQ_MASKED
        mov     r8, #RING_ADDRESS
        ldmia   r8, {r9, r10}                   @ audioBuffer, iPlayPtr
        @ A halfword-aligned word load rotates the addressed slot into the low
        @ half, which is all that the 16-bit port write sends; it saves the add
        @ that LDRH's missing scaled offset would need.
        ldr     r9, [r9, r10, lsl #1]
        ldrh    r11, [r8, #RING_SIZE]
        add     r10, r10, #2
        cmp     r10, r11
        movhs   r10, #0
        str     r10, [r8, #RING_PLAY]
        mov     r8, #SPI0_BASE_HI
        orr     r8, r8, #SPI0_BASE_LO
        ldr     r10, [r8, #S0SPSR]              @ status read is half the acknowledge
        mov     r10, #1
        str     r10, [r8, #S0SPINT]
        strh    r9, [r8, #S0SPDR]               @ goes out in the next board frame
        mov     r8, #0
        str     r8, [r8, #VICVECTADDR_FROM_ZERO]
        msr     CPSR_c, #MODE_IRQ_MASKED
        subs    pc, lr, #4
        .size   DAC_ISR, . - DAC_ISR

@ DAC_Silent_ISR(): sends 0 and leaves the ring alone.
        .global DAC_Silent_ISR
        .type   DAC_Silent_ISR, %function
        .align  2
DAC_Silent_ISR:
        msr     CPSR_c, #MODE_FIQ_MASKED
        mov     r8, #SPI0_BASE_HI
        orr     r8, r8, #SPI0_BASE_LO
        ldr     r9, [r8, #S0SPSR]
        mov     r9, #1
        str     r9, [r8, #S0SPINT]
        mov     r9, #0
        strh    r9, [r8, #S0SPDR]
        str     r9, [r9, #VICVECTADDR_FROM_ZERO]
        msr     CPSR_c, #MODE_IRQ_MASKED
        subs    pc, lr, #4
        .size   DAC_Silent_ISR, . - DAC_Silent_ISR
