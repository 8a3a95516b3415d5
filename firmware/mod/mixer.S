@ mixChannel, target form (mixer.cpp is the host twin): one channel's loop
@ over a block of ring frames, in ARM state.
@
@ Contributions are kept as cL << 16 and cR << 16 and recomputed only when
@ the integer position moves: the point times a volume << 11 puts the
@ product's /32 quotient in the upper half, where one BIC clears the rest
@ (a negative product is first raised by 31 << 11, so that the quotient
@ truncates toward zero). The volume is only a multiplier here: any volume
@ whose product fits 32 bits (|volume| below 8,192) mixes in the same cycles,
@ the full mix's 64 x 32 among them.
@
@ The fraction sits in the top half of a register, so that its overflow is
@ the carry flag; the low half counts loop iterations. The position is kept
@ as its distance below the end (pData + iPos - (pData + iEnd)), so that the
@ carry of its add is the end test; this relies on a looping channel's loop
@ start lying below its end. A channel that ends mid-block goes on with zero
@ contributions and no step, which is exactly the storing channel's zero
@ fill and adds nothing when it adds; its position stays where it reached
@ the end, as the write-back wants it.
@
@ Forms. The heap leaves the ring at 4k + 2, so a ring word holds the odd
@ slot of one frame and the even slot of the next: between them falls the
@ frame's advance, a call taken on the fraction's carry. Four word forms
@ serve that alignment with a step below one sample: storing or adding,
@ both slots fed or the even slot alone (every channel that a module's
@ default panning leaves on the even side, and every channel of the full
@ mix). The word forms run from RAM
@ (.ramtext, copied with .data by the reset code), where a call and its
@ return cost 3 cycles each instead of 5 to 7 with a flash line miss.
@ Everything else (a word-aligned ring, a whole step of one or more) takes
@ the frame form, a halfword at a time, with the advance's amount in tmp.

        .syntax unified
        .arm

        @ Voice offsets (checked by static_assert in mixpass.cpp).
        .equ    CH_DATA, 0
        .equ    CH_END, 4
        .equ    CH_LOOPSTART, 8
        .equ    CH_STEP, 12
        .equ    CH_STEPFRAC, 16
        .equ    CH_POS, 20
        .equ    CH_POSFRAC, 24
        .equ    CH_VOLL, 28
        .equ    CH_VOLR, 32
        .equ    CH_FLAGS, 36
        .equ    PLAYING, 1
        .equ    LOOPING, 2
        .equ    PASS_WORDS, 4           @ ring words per unrolled pass, 1 << PASS_SHIFT
        .equ    PASS_SHIFT, 2

        @ The frame below the saved registers.
        .equ    F_REC, 0                @ the voice
        .equ    F_DATA, 4               @ pData
        .equ    F_LOOP, 8               @ loop start less iEnd; 0 when not looping
        .equ    F_WORDS, 12             @ whole ring words between the lone halves
        .equ    F_BACK, 16              @ where a word form's RAM loop returns to
        .equ    F_SIZE, 20

        @ One name per register for the whole file. The arguments arrive as
        @ the ABI puts them: the voice in w0, the ring in w1, the frame count
        @ in out and the role (1 storing) in frac, until the set-up moves them.
        w0      .req r0                 @ ring word, scratch
        w1      .req r1                 @ ring word; the frame form's keep mask
        out     .req r2                 @ ring pointer
        frac    .req r3                 @ fraction << 16 | iteration count
        sfrac   .req r4                 @ step fraction << 16
        cl      .req r5                 @ even-slot contribution << 16
        cr      .req r6                 @ odd-slot contribution << 16
        pt      .req r7                 @ position less the end
        endp    .req r8                 @ pData + iEnd
        voll    .req r9                 @ even-slot volume << 11
        volr    .req r10                @ odd-slot volume << 11
        step    .req r11                @ whole step
        tmp     .req r12                @ point, advance amount, scratch

@ A contribution << 16 from the point in tmp and a volume << 11.
        .macro  CONTRIB c:req, vol:req
        muls    \c, \vol, tmp
        addmi   \c, \c, #0xF800
        bic     \c, \c, #0xF800
        .endm
@ One frame's fraction; on its carry the advance by one sample, \to in RAM,
@ or from flash, where the RAM advances are out of a call's reach, the frame
@ form's advance by one.
        .macro  STEP to:req, flash=0
        adds    frac, frac, sfrac
        .if \flash
        movcs   tmp, #1
        blcs    advance
        .else
        blcs    \to
        .endif
        .endm
@ Counts one iteration down and loops to \top while any are left.
        .macro  NEXT top:req
        sub     frac, frac, #1
        movs    lr, frac, lsl #16
        bne     \top
        .endm
@ Back to the caller with the result in w0.
        .macro  RETURN
        add     sp, sp, #F_SIZE
        ldmfd   sp!, {r4-r11, lr}
        bx      lr
        .endm
@ A lone halfword of the ring at out: the upper half of \c added, or stored.
        .macro  HALF c:req, adding:req
        .if \adding
        ldrh    w0, [out]
        add     w0, w0, \c, lsr #16
        .else
        mov     w0, \c, lsr #16
        .endif
        strh    w0, [out], #2
        .endm

@ ---- the word units: one ring word (odd slot, advance, next even slot) ----

@ Adding: one word in \w, both slots or the even slot alone.
        .macro  ADD_BOTH w:req, flash=0
        add     \w, cr, \w, ror #16
        STEP    to=advanceBoth, flash=\flash
        add     \w, cl, \w, ror #16
        .endm
        .macro  ADD_EVEN w:req, flash=0
        STEP    to=advanceEven, flash=\flash
        add     \w, \w, cl
        .endm
@ Storing: one word, both slots or the even slot alone (its odd half 0).
        .macro  STORE_BOTH
        mov     w0, cr, lsr #16
        STEP    to=advanceBoth
        add     w0, w0, cl
        str     w0, [out], #4
        .endm
        .macro  STORE_EVEN
        STEP    to=advanceEven
        str     cl, [out], #4
        .endm
@ Adding: two words, moved by one LDM/STM.
        .macro  PAIR word:req
        ldmia   out, {w0, w1}
        \word   w=w0
        \word   w=w1
        stmia   out!, {w0, w1}
        .endm

@ A word form's loop in RAM: passes of PASS_WORDS words in units of one
@ word (storing) or two (adding), entered tmp bytes into the first pass;
@ back to F_BACK at the end.
        .macro  WORDLOOP name:req, store:req, word:req
        .pushsection .ramtext, "ax", %progbits
        .balign 4
        .type   \name, %function
\name:
        add     pc, pc, tmp
        nop
\name\()Pass:
        .rept   PASS_WORDS / (2 - \store)
        .if \store
        \word
        .else
        PAIR    word=\word
        .endif
        .endr
\name\()End:
        NEXT    top=\name\()Pass
        ldr     pc, [sp, #F_BACK]
        .size   \name, . - \name
        .popsection
        .endm

@ A word form: the block's lone first even slot, its F_WORDS words (an
@ adding form moves an odd one alone, then pairs; the first pass is entered
@ part-way), its lone last odd slot and the last frame's advance.
        .macro  WORDFORM name:req, store:req, word:req
        WORDLOOP name=\name, store=\store, word=\word
        HALF    c=cl, adding=1 - \store
        ldr     w0, [sp, #F_WORDS]
        .if !\store
        tst     w0, #1
        beq     1f
        ldr     w0, [out]
        \word   w=w0, flash=1
        str     w0, [out], #4
        ldr     w0, [sp, #F_WORDS]
1:      mov     w0, w0, lsr #1          @ pairs
        .endif
        add     lr, w0, #PASS_WORDS / (2 - \store) - 1
        movs    lr, lr, lsr #PASS_SHIFT - 1 + \store   @ units rounded up to passes
        beq     2f
        orr     frac, frac, lr
        rsb     w0, w0, #0              @ the units that the first pass skips
        and     w0, w0, #PASS_WORDS / (2 - \store) - 1
        mov     tmp, #(\name\()End - \name\()Pass) * (2 - \store) / PASS_WORDS
        mul     tmp, w0, tmp
        adr     w0, 2f
        str     w0, [sp, #F_BACK]
        ldr     pc, =\name
2:      HALF    c=cr, adding=1 - \store
        STEP    to=advance, flash=1
        b       finish
        .endm

        .text
@ bool mixChannel(Voice& c, uint16_t* out, uint32_t n, bool store)
@ 56 bytes of stack: nine saved registers and a 20-byte frame.
        .global mixChannel
        .type   mixChannel, %function
        .align  2
mixChannel:
        stmfd   sp!, {r4-r11, lr}
        sub     sp, sp, #F_SIZE
        ldr     pt, [w0, #CH_POS]
        ldr     endp, [w0, #CH_END]
        ldrb    lr, [w0, #CH_FLAGS]
        cmp     pt, endp
        bhs     past
inside:
        cmp     out, #0
        beq     none
        str     w0, [sp, #F_REC]
        ldr     tmp, [w0, #CH_LOOPSTART]
        tst     lr, #LOOPING
        subne   tmp, tmp, endp
        moveq   tmp, #0
        str     tmp, [sp, #F_LOOP]
        sub     pt, pt, endp
        ldr     tmp, [w0, #CH_DATA]
        str     tmp, [sp, #F_DATA]
        add     endp, tmp, endp
        and     lr, frac, #1            @ the role: 1 storing
        ldr     frac, [w0, #CH_POSFRAC]
        mov     frac, frac, lsl #16
        ldr     sfrac, [w0, #CH_STEPFRAC]
        mov     sfrac, sfrac, lsl #16
        ldr     step, [w0, #CH_STEP]
        ldr     voll, [w0, #CH_VOLL]
        mov     voll, voll, lsl #11
        ldr     volr, [w0, #CH_VOLR]
        mov     volr, volr, lsl #11
        ldrsb   tmp, [endp, pt]
        CONTRIB c=cl, vol=voll
        CONTRIB c=cr, vol=volr
        mov     w0, out                 @ the frame count
        mov     out, w1
        tst     out, #2
        beq     frames
        cmp     step, #0
        bne     frames
        sub     w0, w0, #1              @ whole words between the lone halves
        str     w0, [sp, #F_WORDS]
        cmp     volr, #0
        beq     evenOnly
        cmp     lr, #0
        beq     addBoth
        WORDFORM name=mixStoreBoth, store=1, word=STORE_BOTH
addBoth:
        WORDFORM name=mixAddBoth, store=0, word=ADD_BOTH
evenOnly:
        cmp     lr, #0
        beq     addEven
        WORDFORM name=mixStoreEven, store=1, word=STORE_EVEN
addEven:
        WORDFORM name=mixAddEven, store=0, word=ADD_EVEN
        .ltorg

@ The frame form: both slots a halfword at a time, the ring's old value kept
@ through w1 (0 storing, 0xFFFF adding), the advance by step plus the carry.
frames:
        orr     frac, frac, w0
        cmp     lr, #0
        moveq   w1, #0xFF00
        orreq   w1, w1, #0xFF
        movne   w1, #0
        .balign 16                      @ the loop's fetches the same wherever the code before it ends
frame:
        ldrh    w0, [out]
        and     w0, w0, w1
        add     w0, w0, cl, lsr #16
        strh    w0, [out], #2
        ldrh    w0, [out]
        and     w0, w0, w1
        add     w0, w0, cr, lsr #16
        strh    w0, [out], #2
        adds    frac, frac, sfrac
        adcs    tmp, step, #0
        blne    advance
        NEXT    top=frame

finish:
        ldr     w0, [sp, #F_REC]
        ldr     w1, [sp, #F_DATA]
        add     pt, pt, endp
        sub     pt, pt, w1
        str     pt, [w0, #CH_POS]
        mov     frac, frac, lsr #16
        str     frac, [w0, #CH_POSFRAC]
        mov     w0, #1
        RETURN

@ A position at or past the end is never read: back to the loop start, or
@ the channel had ended and writes nothing.
past:
        tst     lr, #LOOPING
        ldrne   pt, [w0, #CH_LOOPSTART]
        bne     inside
        bic     lr, lr, #PLAYING
        strb    lr, [w0, #CH_FLAGS]
        mov     w0, #0
        RETURN
@ No frames: only the position's return to the loop start, if any.
none:
        str     pt, [w0, #CH_POS]
        mov     w0, #1
        RETURN

@ The frame form's advance by tmp samples, on a flash line of its own so that
@ its fetches do not depend on where the code before it ends.
        .balign 16
advance:
        adds    pt, pt, tmp
        bcs     ended
reload:
        ldrsb   tmp, [endp, pt]
        CONTRIB c=cl, vol=voll
        CONTRIB c=cr, vol=volr
        mov     pc, lr
@ The end reached: back to the loop start, or the channel stops for good.
ended:
        ldr     tmp, [sp, #F_LOOP]
        cmp     tmp, #0
        movne   pt, tmp
        bne     reload
        mov     sfrac, #0
        mov     step, #0
        ldr     tmp, [sp, #F_REC]
        ldrb    cl, [tmp, #CH_FLAGS]
        bic     cl, cl, #PLAYING
        strb    cl, [tmp, #CH_FLAGS]
        mov     cl, #0
        mov     cr, #0
        mov     pc, lr

@ The word forms' advances by one sample, in RAM beside their loops; the end,
@ which comes once, is the frame form's.
        .pushsection .ramtext, "ax", %progbits
        .balign 4
        .macro  ADVANCE1 name:req, both:req
        .type   \name, %function
\name:
        adds    pt, pt, #1
        ldrcs   pc, =ended
        ldrsb   tmp, [endp, pt]
        CONTRIB c=cl, vol=voll
        .if \both
        CONTRIB c=cr, vol=volr
        .endif
        mov     pc, lr
        .size   \name, . - \name
        .endm
        ADVANCE1 name=advanceBoth, both=1
        ADVANCE1 name=advanceEven, both=0
        .ltorg
        .popsection
        .size   mixChannel, . - mixChannel
