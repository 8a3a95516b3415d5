@ Sample interrupt handlers for VIC slot 3, target form (audioisr.cpp is the
@ host twin). Entered straight from the IRQ vector's LDR PC,[PC,#-0xFF0] in
@ ARM state; each saves only its working registers on the 32-byte IRQ stack
@ and returns itself, since the vector does no entry or exit work.

        .syntax unified
        .arm
        .text

        .equ    SPI0_BASE, 0xE0020000
        .equ    S0SPSR, 0x04
        .equ    S0SPDR, 0x08
        .equ    S0SPINT, 0x1C
        @ VICVectAddr (0xFFFFF030) reached from 0xFFFFFFFF, which one MVN builds.
        .equ    VICVECTADDR_FROM_ONES, -0xFCF

@ fw::DAC_ISR(): sends audioBuffer[iPlayPtr], then iPlayPtr += 2, wrapping at
@ audioSize. 12 bytes of IRQ stack.
        .global _ZN2fw7DAC_ISREv
        .type   _ZN2fw7DAC_ISREv, %function
        .align  2
_ZN2fw7DAC_ISREv:
        stmfd   sp!, {r0-r2}
        ldr     r0, =SPI0_BASE
        ldr     r1, [r0, #S0SPSR]               @ status read is half the acknowledge
        mov     r1, #1
        str     r1, [r0, #S0SPINT]
        ldr     r2, =_ZN2fw8iPlayPtrE
        ldr     r2, [r2]
        ldr     r1, =_ZN2fw11audioBufferE
        ldr     r1, [r1]
        add     r1, r1, r2, lsl #1
        ldrh    r1, [r1]
        strh    r1, [r0, #S0SPDR]               @ goes out in the next board frame
        add     r2, r2, #2
        ldr     r1, =_ZN2fw9audioSizeE
        ldrh    r1, [r1]
        cmp     r2, r1
        movhs   r2, #0
        ldr     r1, =_ZN2fw8iPlayPtrE
        str     r2, [r1]
        mov     r0, #0
        mvn     r1, #0
        str     r0, [r1, #VICVECTADDR_FROM_ONES]
        ldmfd   sp!, {r0-r2}
        subs    pc, lr, #4
        .balign 16                              @ one MAM data line for the whole pool
        .ltorg
        .size   _ZN2fw7DAC_ISREv, . - _ZN2fw7DAC_ISREv

@ fw::DAC_Silent_ISR(): sends 0 and leaves the ring alone. 8 bytes of IRQ stack.
        .global _ZN2fw14DAC_Silent_ISREv
        .type   _ZN2fw14DAC_Silent_ISREv, %function
        .align  2
_ZN2fw14DAC_Silent_ISREv:
        stmfd   sp!, {r0-r1}
        ldr     r0, =SPI0_BASE
        ldr     r1, [r0, #S0SPSR]
        mov     r1, #1
        str     r1, [r0, #S0SPINT]
        mov     r1, #0
        strh    r1, [r0, #S0SPDR]
        mvn     r0, #0
        str     r1, [r0, #VICVECTADDR_FROM_ONES]
        ldmfd   sp!, {r0-r1}
        subs    pc, lr, #4
        .ltorg
        .size   _ZN2fw14DAC_Silent_ISREv, . - _ZN2fw14DAC_Silent_ISREv
