@ fw::mixChannel, target form (mixer.cpp is the host twin): one channel's
@ loop over a block of ring frames, in ARM state.
@
@ The ring is worked a word at a time, two halfwords per access. A slot pair
@ is a frame; whether a word holds one frame (even, odd) or the odd slot of
@ one frame and the even slot of the next depends on the ring's alignment,
@ which the heap leaves at 4k + 2. Each half is added without carrying into
@ the other: ADD w, c<<16, w, ROR #16 adds c to the half that the rotation
@ brings to the top, where the carry falls off bit 31; two such adds put the
@ halves back in place.
@
@ The two contributions are kept as cL<<16 and cR<<16 and only recomputed
@ when the integer position moves: the point times a volume << 11 puts the
@ product's /32 quotient in the upper half, where one BIC clears the rest
@ (a negative product is first raised by 31 << 11, so that the quotient
@ truncates toward zero).
@
@ The fraction sits in the top half of a register so that its overflow is
@ the carry flag; the low half counts loop iterations. Positions are kept as
@ pointers into the sample; the every-frame forms keep them as pointer minus
@ the end pointer, so that the carry of the position's add is the end test
@ (this relies on a looping channel's loop start lying below its end). A
@ channel that ends mid-block goes on with zero contributions and no step,
@ which is exactly the storing channel's zero fill and adds nothing when it
@ adds.
@
@ Two forms of each loop: for slow steps the advance is a call taken on the
@ fraction's carry, so frames that keep their point cost only the ring work;
@ for fast steps (a whole step, or a fraction of one half or more) the
@ advance and the reload are inline in every frame, which saves the call and
@ the two MAM line misses that a branch out of the unrolled loop and back
@ costs.
@
@ The storing channel at 4k + 2 with a slow step keeps its point's whole
@ ring word, (cL << 16) | cR, in one register and stores it once a frame;
@ the advance then rewrites only the upper half of the word just stored, which
@ belongs to the next frame.

        .syntax unified
        .arm
        .text

        @ ChannelState offsets (checked by static_assert in mixpass.cpp).
        .equ    CH_DATA, 0
        .equ    CH_END, 8
        .equ    CH_LOOPSTART, 12
        .equ    CH_STEP, 16
        .equ    CH_STEPFRAC, 20
        .equ    CH_POS, 24
        .equ    CH_POSFRAC, 28
        .equ    CH_VOLL, 32
        .equ    CH_VOLR, 36
        .equ    CH_FLAGS, 40
        .equ    PLAYING, 1
        .equ    FRAC_EVERY_FRAME, 0x8000        @ 0.5
        .equ    PAIR_LIMIT, 0x2800              @ 0.156: an adding channel's pair form below
        .equ    LOOPING, 2

        @ The frame below the saved registers.
        @ (in the order of the registers that the prologue stores at once)
        .equ    F_CHAN, 0
        .equ    F_WORDS, 4              @ whole ring words in the block
        .equ    F_DATA, 8
        .equ    F_LOOPING, 12
        .equ    F_LOOPP, 16             @ pData + iLoopStart
        .equ    F_STEP, 20              @ whole step; 0 once the channel ended
        .equ    F_ENDP, 24              @ pData + the position that reached the end, or 0
        .equ    F_SIZE, 28

        @ Registers in the loops.
        w0      .req r0
        w1      .req r1
        out     .req r2
        frac    .req r3                 @ fraction << 16 | iteration count
        sfrac   .req r4                 @ step fraction << 16 (twice that in the pair form)
        cl      .req r5                 @ even-slot contribution << 16
        cr      .req r6                 @ odd-slot contribution << 16
        pt      .req r7                 @ pData + iPos (less endp in the every-frame forms)
        endp    .req r8                 @ pData + iEnd
        voll    .req r9                 @ volL << 11
        volr    .req r10                @ volR << 11
        tmp     .req r12                @ scratch; the whole step in the every-frame forms

@ The end reached in an every-frame form, the position being its distance
@ below the end: back to the loop start (and return), or the end position
@ is kept aside for the write-back and pt and endp point at the byte at sp,
@ with no fraction to step (t scratch).
        .macro  END_EVERY t
        ldr     \t, [sp, #F_LOOPING]
        cmp     \t, #0
        ldrne   pt, [sp, #F_LOOPP]
        subne   pt, pt, endp
        movne   pc, lr
        add     \t, pt, endp
        str     \t, [sp, #F_ENDP]
        mov     pt, #0
        mov     endp, sp
        mov     sfrac, #0
        .endm
@ The channel stops: its record's playing flag is cleared (a and b scratch).
        .macro  STOP a, b
        ldr     \a, [sp, #F_CHAN]
        ldrb    \b, [\a, #CH_FLAGS]
        bic     \b, \b, #PLAYING
        strb    \b, [\a, #CH_FLAGS]
        .endm

@ One lone halfword of the ring at out: the upper half of \c added to it,
@ or stored.
        .macro  HALF_ADD c
        ldrh    w0, [out]
        add     w0, w0, \c, lsr #16
        strh    w0, [out], #2
        .endm
        .macro  HALF_STORE c
        mov     w0, \c, lsr #16
        strh    w0, [out], #2
        .endm

@ ---- per-word bodies: AA/AM add, SA/SMS store; A aligned, M at 4k + 2 ----

        .macro  STEP0
        adds    frac, frac, sfrac
        blcs    advance0
        .endm
@ A whole step of 1 or more moves the position every frame: the advance is
@ inline, with the step in tmp, the carry as the fraction's overflow, then
@ as the end test on the position's distance below the end, and lr as the
@ scratch register.
        .macro  STEPN
        adds    frac, frac, sfrac
        adcs    pt, pt, tmp
        blcs    wrapN
        RELOAD  lr, 1
        .endm


        .macro  BODY_AA w, step
        add     \w, cl, \w, ror #16
        add     \w, cr, \w, ror #16
        \step
        .endm
        .macro  BODY_AM w, step
        add     \w, cr, \w, ror #16
        \step
        add     \w, cl, \w, ror #16
        .endm
        .macro  BODY_SA w, step
        mov     \w, cl, lsr #16
        add     \w, \w, cr
        \step
        .endm

@ The storing channel's word body at 4k + 2, storing its own word.
        .macro  BODY_SMS w, step
        mov     w0, cr, lsr #16
        \step
        add     w0, w0, cl
        str     w0, [out], #4
        .endm
@ Set-up before a variant's first word.
        .macro  SET_NONE
        .endm
        .macro  SET_STEP
        ldr     tmp, [sp, #F_STEP]
        sub     pt, pt, endp
        .endm
@ The block's last odd slot at 4k + 2, alone in the lower half of its word,
@ then the last frame's advance.
        .macro  LAST_ADD step
        HALF_ADD cr
        \step
        .endm
        .macro  LAST_STORE step
        HALF_STORE cr
        \step
        .endm
@ The pair form of an adding channel with a step below PAIR_LIMIT, so that
@ two frames never both advance: sfrac holds twice the step and one carry
@ test serves two ring words; on a carry the pair goes to a handler that
@ finds the frame that advanced and returns past the pair.
@ A word's halves get \lo then \hi (the odd slot first at 4k + 2).
        .macro  GROUP_P handler, lo, hi
        adds    frac, frac, sfrac
        blcs    \handler
        ldmia   out, {w0, w1}
        add     w0, \lo, w0, ror #16
        add     w0, \hi, w0, ror #16
        add     w1, \lo, w1, ror #16
        add     w1, \hi, w1, ror #16
        stmia   out!, {w0, w1}
        .endm
        .macro  GROUP_PM
        GROUP_P pairM, cr, cl
        .endm
        .macro  GROUP_PA
        GROUP_P pairA, cl, cr
        .endm
@ One frame's step in the pair form, outside the pairs.
        .macro  STEPH
        mov     tmp, sfrac, lsr #1
        adds    frac, frac, tmp
        blcs    advance0
        .endm
@ The advance inside a pair handler, whose lr is taken; the end of the
@ sample is PADV_END \n, out of the handler's straight line.
        .macro  PADV n
        add     pt, pt, #1
        cmp     pt, endp
        bhs     .Lpend\n
.Lpload\n:
        RELOAD  tmp
.Lpback\n:
        .endm
@ Back to the loop start, or the channel stops with no contributions and no
@ more advances; when the pair's first frame ended, the second frame's step
@ is taken back out of the fraction, which stops where the end was reached.
        .macro  PADV_END n, first
.Lpend\n:
        ldr     tmp, [sp, #F_LOOPING]
        cmp     tmp, #0
        ldrne   pt, [sp, #F_LOOPP]
        bne     .Lpload\n
        .if \first
        sub     frac, frac, sfrac, lsr #1
        .endif
        mov     sfrac, #0
        str     sfrac, [sp, #F_STEP]
        STOP    tmp, cl
        mov     cl, #0
        mov     cr, #0
        b       .Lpback\n
        .endm

@ Into an unrolled pass of four two-word steps (labels 3, 8, 7, 6 in the
@ caller, 4 after the passes) at the step that leaves whole passes after
@ it, the pass count in frac's low half; w0 and lr scratch.
        .macro  PASS_ENTRY
        ldr     lr, [sp, #F_WORDS]
        mov     w0, lr, lsr #3
        orr     frac, frac, w0
        ands    lr, lr, #6
        beq     2f
        add     frac, frac, #1
        add     pc, pc, lr, lsl #1      @ 2, 4 or 6 words: one, two or three steps
        nop
        nop
        b       6f
        b       7f
        b       8f
2:
        cmp     w0, #0
        beq     4f
        .endm
@ The pair form's variant (an adding channel): as VARIANT.
        .macro  VARIANT_P body, group, mis
        .if \mis
        HALF_ADD cl
        .endif
        mov     sfrac, sfrac, lsl #1
        ldr     lr, [sp, #F_WORDS]
        tst     lr, #1
        beq     1f
        ldr     w0, [out]
        \body   w0, STEPH
        str     w0, [out], #4
1:
        PASS_ENTRY
        .balign 16                      @ each pair on its own two MAM lines
3:
        \group
8:
        \group
7:
        \group
6:
        \group
        NEXT    3b
4:
        .if \mis
        LAST_ADD STEPH
        .endif
        b       .Lfinish
        .endm

@ Counts one iteration down and loops to \top while any are left.
        .macro  NEXT top
        sub     frac, frac, #1
        movs    lr, frac, lsl #16
        bne     \top
        .endm

@ A group: two ring words, read first when \add; a \self body stores its
@ own words.
        .macro  GROUP body, step, add, self
        .if \self
        \body   w0, \step
        \body   w0, \step
        .else
        .if \add
        ldmia   out, {w0, w1}
        .endif
        \body   w0, \step
        \body   w1, \step
        stmia   out!, {w0, w1}
        .endif
        .endm

@ One variant: \body over the block's words, \add says whether the ring is
@ read first, \mis whether the block starts at the odd half of a word,
@ \setup loads what the bodies keep in tmp or w1, \self whether a body
@ stores its own word, \last the block's last odd slot when \mis. w0 and
@ lr are free until the first word, and lr is free in the loop.
        .macro  VARIANT body, step, add, mis, setup, self, last, rel=0
        .if \mis
        @ the block's first even slot, alone in the upper half of its word
        .if \add
        HALF_ADD cl
        .else
        HALF_STORE cl
        .endif
        .endif
        \setup
        @ an odd word alone, then into the unrolled loop at the group that
        @ leaves whole iterations after it
        ldr     lr, [sp, #F_WORDS]
        tst     lr, #1
        beq     1f
        .if \self
        \body   w0, \step
        .else
        .if \add
        ldr     w0, [out]
        .endif
        \body   w0, \step
        str     w0, [out], #4
        .endif
1:
        PASS_ENTRY
        .balign 16                      @ the loop's top line stays in the MAM's trail buffer
3:
        GROUP   \body, \step, \add, \self
8:
        GROUP   \body, \step, \add, \self
7:
        GROUP   \body, \step, \add, \self
6:
        GROUP   \body, \step, \add, \self
        NEXT    3b
4:
        .if \mis
        \last   \step
        .endif
        .if \rel
        add     pt, pt, endp
        .endif
        b       .Lfinish
        .endm

@ A contribution << 16 from the point in \t and a volume << 11: the
@ product << 11, a negative one raised by 31 << 11 so that the quotient
@ truncates toward zero, the quotient's low bits cleared.
        .macro  CONTRIB c, vol, t
        muls    \c, \vol, \t
        addmi   \c, \c, #0xF800
        bic     \c, \c, #0xF800
        .endm
@ Both contributions from the point at pt, in scratch register \t.
        .macro  RELOAD t, rel=0
        .if \rel
        ldrsb   \t, [endp, pt]
        .else
        ldrsb   \t, [pt]
        .endif
        CONTRIB cl, voll, \t
        CONTRIB cr, volr, \t
        .endm

@ ---- one-sided forms: the ring at 4k + 2 and one volume 0 ----
@
@ The channel feeds one slot of each frame: c is its contribution << 16
@ (the stored word itself, contribution & 0xFFFF, when a storing channel
@ feeds the odd slot), recomputed from one product (LOAD1). An even-slot
@ contribution is the upper half of a word at 4k + 2 and is added in one
@ ADD, its carry falling off bit 31; an odd-slot one is the lower half,
@ added with the rotated pair.
@
@ The slow forms' unrolled loops and their advances run from RAM (section
@ .ramtext, which the reset code copies with .data): no wait states, so the
@ call to the advance and its return cost 3 cycles each where a flash line
@ miss makes them 5 to 7. A loop is called with the entry offset into its
@ pass in tmp and keeps its return address in the F_WORDS slot (the word
@ count is in m3 by then); the first and last halves, the words before the
@ first whole pass and the ends stay in flash with their own advances.
        c       .req r5
        vol     .req r11                @ the one volume that is not 0
        m2      .req r9
        m3      .req r10

        .macro  STEP1 adv
        adds    frac, frac, sfrac
        blcs    \adv
        .endm
        .macro  BODY1_AE w, adv, wadv
        STEP1   \adv
        add     \w, \w, c
        .endm
        .macro  BODY1_AO w, adv, wadv
        add     \w, c, \w, ror #16
        mov     \w, \w, ror #16
        STEP1   \adv
        .endm
        .macro  BODY1_SE w, adv, wadv
        STEP1   \adv
        str     c, [out], #4
        .endm
        .macro  BODY1_SO w, adv, wadv
        str     c, [out], #4
        STEP1   \wadv
        .endm
@ The block's lone first even slot and lone last odd slot at 4k + 2.
        .macro  FIRST1_AE
        HALF_ADD c
        .endm
        .macro  FIRST1_AO
        add     out, out, #2
        .endm
        .macro  FIRST1_SE
        HALF_STORE c
        .endm
        .macro  FIRST1_SO
        mov     w0, #0
        strh    w0, [out], #2
        .endm
        .macro  LAST1_AE step
        \step
        .endm
        .macro  LAST1_AO step
        HALF_ADD c
        \step
        .endm
        .macro  LAST1_SE step
        mov     w0, #0
        strh    w0, [out], #2
        \step
        .endm
        .macro  LAST1_SO step
        strh    c, [out], #2
        \step
        .endm
@ The block's last advance, which only the written-back position needs.
        .macro  STEP1C
        STEP1   adv1
        .endm
        .macro  STEP1W
        STEP1   adv1s
        .endm
@ The slow one-sided forms' write-back, in line: pt is the distance below
@ the end, which no end has moved.
        .macro  FINISH1
        ldr     r0, [sp, #F_CHAN]
        ldr     r1, [sp, #F_DATA]
        add     pt, pt, endp
        sub     r1, pt, r1
        mov     r2, frac, lsr #16
        add     r0, r0, #CH_POS
        stmia   r0, {r1, r2}
        mov     r0, #1
        add     sp, sp, #F_SIZE
        ldmfd   sp!, {r4-r11, lr}
        bx      lr
        .endm
@ Four ring words of an adding one-sided form, moved by one LDM/STM.
        .macro  GROUP4 body, adv, wadv
        ldmia   out, {w0, w1, m2, m3}
        \body   w0, \adv, \wadv
        \body   w1, \adv, \wadv
        \body   m2, \adv, \wadv
        \body   m3, \adv, \wadv
        stmia   out!, {w0, w1, m2, m3}
        .endm
@ An adding one-sided form's words before its passes: one word and one pair
@ when the count in m3 asks for them, with the flash advances; then the
@ count of eight-word passes into frac's low half (w0 keeps it).
        .macro  PREFIX1 body
        tst     m3, #1
        beq     1f
        ldr     w0, [out]
        \body   w0, adv1, adv1s
        str     w0, [out], #4
1:      tst     m3, #2
        beq     2f
        ldmia   out, {w0, w1}
        \body   w0, adv1, adv1s
        \body   w1, adv1, adv1s
        stmia   out!, {w0, w1}
2:      mov     w0, m3, lsr #3
        orr     frac, frac, w0
        .endm
@ A storing one-sided form's passes of eight words: their count into frac's
@ low half, or on to label 1 when there are no words; lr the words that the
@ first pass skips.
        .macro  STORE_ENTRY1
        add     w0, m3, #7
        movs    w0, w0, lsr #3
        beq     1f
        orr     frac, frac, w0
        rsb     lr, m3, #0
        and     lr, lr, #7
        .endm
@ The RAM loop \name over whole passes (the pass count in frac's low half),
@ entered tmp bytes into its first pass.
        .macro  RAMLOOP name, add, body
        .pushsection .ramtext, "ax", %progbits
        .balign 4
        .type   \name, %function
\name:
        str     lr, [sp, #F_WORDS]
        add     pc, pc, tmp
        nop
\name\()Pass:
        .if \add
        .rept   2
        GROUP4  \body, adv1r, adv1sr
        .endr
        .else
        .rept   8
        \body   w0, adv1r, adv1sr
        .endr
        .endif
\name\()End:
        NEXT    \name\()Pass
        ldr     lr, [sp, #F_WORDS]
        bx      lr
        .size   \name, . - \name
        .popsection
        .endm
@ An adding channel: one word and one pair when the count asks for them,
@ then passes of two LDM/STM groups of four words, the first pass entered
@ at its second group when the count asks for one more group.
        .macro  VARIANT1_ADD body, first, last, loop
        RAMLOOP \loop, 1, \body
        \first
        PREFIX1 \body
        mov     tmp, #0
        tst     m3, #4
        addne   frac, frac, #1
        movne   tmp, #(\loop\()End - \loop\()Pass) / 2
        cmpeq   w0, #0
        ldrne   w0, =\loop
        movne   lr, pc
        bxne    w0
        \last   STEP1C
        FINISH1
        .ltorg
        .endm
@ A storing channel: passes of eight words, the first entered part-way.
        .macro  VARIANT1_STORE body, first, last, loop, laststep
        RAMLOOP \loop, 0, \body
        \first
        STORE_ENTRY1
        mov     tmp, #(\loop\()End - \loop\()Pass) / 8
        mul     tmp, lr, tmp
        ldr     w0, =\loop
        mov     lr, pc
        bx      w0
1:      \last   \laststep
        FINISH1
        .ltorg
        .endm
@ The one-sided every-frame forms (a whole step, or a fraction of one half
@ or more) reload the point in every frame, inline: the fraction's carry
@ goes into the position's add, whose own carry is the end test (the
@ position is its distance below the end), so only the end leaves the line.
@ They run from flash: nothing leaves the unrolled line but the end.
        step    .req r6                 @ the whole step

        .macro  STEPF1
        adds    frac, frac, sfrac
        adcs    pt, pt, step
        blcs    wrapF1
        .endm
        .macro  BODY1F_AE w, adv, wadv
        STEPF1
        LOAD1   0
        add     \w, \w, c
        .endm
        .macro  BODY1F_AO w, adv, wadv
        add     \w, c, \w, ror #16
        mov     \w, \w, ror #16
        STEPF1
        LOAD1   0
        .endm
        .macro  BODY1F_SE w, adv, wadv
        STEPF1
        LOAD1   0
        str     c, [out], #4
        .endm
        .macro  BODY1F_SO w, adv, wadv
        str     c, [out], #4
        STEPF1
        LOAD1   1
        .endm
@ An adding channel: one word and one pair when the count asks for them,
@ then passes of two LDM/STM groups of four words.
        .macro  VARIANT1F_ADD body, first, last
        \first
        mov     tmp, #0
        str     tmp, [sp, #F_ENDP]      @ no end reached yet
        PREFIX1 \body
        tst     m3, #4
        addne   frac, frac, #1
        bne     5f
        cmp     w0, #0
        beq     6f
        .balign 16
3:      GROUP4  \body
5:      GROUP4  \body
        NEXT    3b
6:      \last   STEPF1
        add     pt, pt, endp
        b       .Lfinish
        .endm
@ A storing channel: passes of eight words, the first entered part-way;
@ \insns is a body's length in instructions.
        .macro  VARIANT1F_STORE body, first, last, insns
        \first
        mov     tmp, #0
        str     tmp, [sp, #F_ENDP]      @ no end reached yet
        STORE_ENTRY1
        mov     tmp, #4 * \insns
        mul     tmp, lr, tmp
        add     pc, pc, tmp
        nop
3:      .rept   8
        \body   w0
        .endr
        .if     . - 3b != 32 * \insns
        .error  "VARIANT1F_STORE: the body is not \insns instructions"
        .endif
        NEXT    3b
1:      \last   STEPF1
        add     pt, pt, endp
        b       .Lfinish
        .endm

@ The one-sided point work: the point at pt, its contribution into c.
        .macro  LOAD1 word
        ldrsb   tmp, [endp, pt]
        muls    c, vol, tmp             @ the product << 11
        addmi   c, c, #0xF800           @ so that the quotient truncates toward zero
        bic     c, c, #0xF800           @ the quotient << 16
        .if \word
        mov     c, c, lsr #16
        .endif
        .endm
@ The one-sided advance: the next point, or at the end the loop start or the
@ channel's stop; \word leaves the stored word (contribution & 0xFFFF)
@ instead of contribution << 16.
        .macro  ADV1 name, word
\name:
        adds    pt, pt, #1
        beq     \name\()End
\name\()Load:
        LOAD1   \word
        mov     pc, lr
\name\()End:
        ldr     tmp, [sp, #F_LOOPING]
        cmp     tmp, #0
        ldrne   pt, [sp, #F_LOOPP]
        subne   pt, pt, endp
        bne     \name\()Load
        mov     sfrac, #0
        mov     c, #0
        STOP    tmp, r6
        mov     pc, lr
        .endm
@ The RAM loops' advance, a function of its own; the end, which comes once,
@ is the flash advance's.
        .macro  RAMADV1 name, word, flash
        .pushsection .ramtext, "ax", %progbits
        .balign 4
        .type   \name, %function
\name:
        adds    pt, pt, #1
        ldreq   pc, =\flash\()End
        LOAD1   \word
        mov     pc, lr
        .ltorg
        .size   \name, . - \name
        .popsection
        .endm
        RAMADV1 adv1r, 0, adv1
        RAMADV1 adv1sr, 1, adv1s

@ bool fw::mixChannel(ChannelState& c, uint16_t* out, uint32_t n, bool store)
@ 64 bytes of stack: nine saved registers and a 28-byte frame.
        .global _ZN2fw10mixChannelERNS_12ChannelStateEPtmb
        .type   _ZN2fw10mixChannelERNS_12ChannelStateEPtmb, %function
        .align  2
_ZN2fw10mixChannelERNS_12ChannelStateEPtmb:
        stmfd   sp!, {r4-r11, lr}
        sub     sp, sp, #F_SIZE
        @ r4 pData, r5 iSample, r6 iEnd, r7 iLoopStart, r8 iStep, r9 iStepFrac,
        @ r10 iPos, r11 iPosFrac, r12 iVolLeft, lr iVolRight
        ldmia   r0, {r4-r12, lr}
        ldrb    r5, [r0, #CH_FLAGS]
        cmp     r10, r6
        bhs     .Lpast
.Linside:
        cmp     r2, #0
        beq     .Lnone
        @ whole words: n when frames are word-aligned, else n - 1 between
        @ the lone first and last halves
        tst     r1, #2
        subne   r2, r2, #1
        and     r5, r5, #LOOPING
        add     r7, r4, r7
        stmia   sp, {r0, r2, r4, r5, r7, r8}
        @ At 4k + 2 a channel with one volume 0 (every channel's panning
        @ until an effect changes it) has one-sided forms.
        tst     r1, #2
        beq     .Lgeneral
        cmp     lr, #0
        cmpne   r12, #0
        bne     .Lgeneral
@ The one-sided forms' set-up: the position as its distance below the end
@ (its add to 0 is the end test), the volume << 11, the whole word count in
@ m3 and the first point's contribution.
.Lone:
        sub     pt, r10, r6
        mov     m3, r2
        mov     out, r1
        mov     w1, r8                  @ the whole step, for a moment
        add     endp, r4, r6
        mov     sfrac, r9, lsl #16
        rsb     r0, r3, #1              @ 1: adding
        cmp     w1, #0
        cmpeq   r9, #FRAC_EVERY_FRAME
        orrhs   r0, r0, #4              @ the every-frame forms
        mov     step, w1
        mov     frac, r11, lsl #16
        cmp     lr, #0
        moveq   vol, r12, lsl #11       @ the even slot's volume alone
        movne   vol, lr, lsl #11        @ the odd slot's
        orrne   r0, r0, #2
        LOAD1   0
        add     pc, pc, r0, lsl #2
        nop
        b       .LsE
        b       .LaE
        b       .LsO
        b       .LaO
        b       .LsEF
        b       .LaEF
        b       .LsOF
        b       .LaOF
.Lgeneral:
        @ The every-frame forms also serve fractions from one half up: above
        @ that the calls out of the other form cost more than a reload each
        @ frame (the reload of an unmoved point gives the same contributions).
        @ Bits: 0 add, 1 at 4k + 2, 2 a whole step, 3 a fraction only, 2 and
        @ 3 a step below PAIR_LIMIT.
        rsb     r0, r3, #1
        tst     r1, #2
        orrne   r0, r0, #2
        cmp     r8, #0
        orrne   r0, r0, #4
        bne     1f
        cmp     r9, #FRAC_EVERY_FRAME
        orrhs   r0, r0, #8
        cmp     r9, #PAIR_LIMIT
        orrlo   r0, r0, #12
1:      mov     out, r1
        add     pt, r4, r10
        add     endp, r4, r6
        mov     sfrac, r9, lsl #16
        mov     frac, r11, lsl #16
        mov     voll, r12, lsl #11
        mov     volr, lr, lsl #11
        mov     tmp, #0
        str     tmp, [sp, #F_ENDP]
        RELOAD  tmp
        add     pc, pc, r0, lsl #2
        nop
        b       .Lsa0
        b       .Laa0
        b       .LsmK
        b       .Lam0
        b       .LsaN
        b       .LaaN
        b       .LsmN
        b       .LamN
        b       .LsaN
        b       .LaaN
        b       .LsmN
        b       .LamN
        b       .Lsa0
        b       .LaaP
        b       .LsmK
        b       .LamP

.LsOF:  mov     c, c, lsr #16
        VARIANT1F_STORE BODY1F_SO, FIRST1_SO, LAST1_SO, 9
.LsEF:  VARIANT1F_STORE BODY1F_SE, FIRST1_SE, LAST1_SE, 8
.LaEF:  VARIANT1F_ADD BODY1F_AE, FIRST1_AE, LAST1_AE
.LaOF:  VARIANT1F_ADD BODY1F_AO, FIRST1_AO, LAST1_AO
.LsO:   mov     c, c, lsr #16
        VARIANT1_STORE BODY1_SO, FIRST1_SO, LAST1_SO, mixStoreOdd, STEP1W
.LsE:   VARIANT1_STORE BODY1_SE, FIRST1_SE, LAST1_SE, mixStoreEven, STEP1C
.LaE:   VARIANT1_ADD BODY1_AE, FIRST1_AE, LAST1_AE, mixAddEven
.LaO:   VARIANT1_ADD BODY1_AO, FIRST1_AO, LAST1_AO, mixAddOdd
.Lsa0:  VARIANT BODY_SA, STEP0, 0, 0, SET_NONE, 0, LAST_STORE
.Laa0:  VARIANT BODY_AA, STEP0, 1, 0, SET_NONE, 0, LAST_ADD
.Lam0:  VARIANT BODY_AM, STEP0, 1, 1, SET_NONE, 0, LAST_ADD
.LsaN:  VARIANT BODY_SA, STEPN, 0, 0, SET_STEP, 0, LAST_STORE, 1
.LaaN:  VARIANT BODY_AA, STEPN, 1, 0, SET_STEP, 0, LAST_ADD, 1
.LsmN:  VARIANT BODY_SMS, STEPN, 0, 1, SET_STEP, 1, LAST_STORE, 1
.LamN:  VARIANT BODY_AM, STEPN, 1, 1, SET_STEP, 0, LAST_ADD, 1
.LaaP:  VARIANT_P BODY_AA, GROUP_PA, 0
.LamP:  VARIANT_P BODY_AM, GROUP_PM, 1

@ The storing channel at 4k + 2 with a slow step: w1 holds the point's whole
@ ring word, stored once a frame. The advance rewrites the upper half of the
@ word just stored, which is the next frame's even slot, and falls through
@ into the loop's top, which takes a whole unrolled pass only while eight
@ words remain (lr), so no call and no return line miss. w0 is the end of
@ the block's words.
.LsmK:
        HALF_STORE cl
        orr     w1, cl, cr, lsr #16
        ldr     w0, [sp, #F_WORDS]
        add     w0, out, w0, lsl #2
        sub     lr, w0, #32
        b       .LkTop
.LkAdvance:
        add     pt, pt, #1
        cmp     pt, endp
        bhs     .LkWrap
.LkLoad:
        ldrsb   tmp, [pt]
        CONTRIB cl, voll, tmp
        CONTRIB w1, volr, tmp
        mov     tmp, cl, lsr #16
        strh    tmp, [out, #-2]
        orr     w1, cl, w1, lsr #16
        .balign 16
.LkTop:
        cmp     out, lr
        bhi     .LkPart
        .rept   8
        adds    frac, frac, sfrac
        str     w1, [out], #4
        bcs     .LkAdvance
        .endr
.LkEnd:
        b       .LkTop
@ Fewer than eight words left: into the pass at the frame that leaves them.
.LkPart:
        subs    tmp, w0, out
        beq     .LkLast
        add     tmp, tmp, tmp, lsl #1
        adr     cl, .LkEnd
        sub     pc, cl, tmp
.LkLast:
        @ the block's last odd slot, alone in the lower half of its word
        strh    w1, [out], #2
        STEP0
        b       .Lfinish
@ The end reached: back to the loop start, or the channel stops: its word and
@ the next frame's even slot become 0.
.LkWrap:
        ldr     tmp, [sp, #F_LOOPING]
        cmp     tmp, #0
        ldrne   pt, [sp, #F_LOOPP]
        bne     .LkLoad
        mov     sfrac, #0
        mov     w1, #0
        strh    w1, [out, #-2]
        str     w1, [sp, #F_STEP]
        STOP    tmp, cl
        b       .LkTop

.Lfinish:
        ldr     r0, [sp, #F_CHAN]
        ldr     r1, [sp, #F_ENDP]
        cmp     r1, #0
        movne   pt, r1
        ldr     r1, [sp, #F_DATA]
        sub     r1, pt, r1
        str     r1, [r0, #CH_POS]
        mov     r1, frac, lsr #16
        str     r1, [r0, #CH_POSFRAC]
        mov     r0, #1
        add     sp, sp, #F_SIZE
        ldmfd   sp!, {r4-r11, lr}
        bx      lr

@ A position at or past the end is never read: back to the loop start, or
@ the channel had ended and writes nothing.
.Lpast:
        tst     r5, #LOOPING
        beq     .Lnothing
        mov     r10, r7
        b       .Linside
.Lnothing:
        bic     r5, r5, #PLAYING
        strb    r5, [r0, #CH_FLAGS]
        mov     r0, #0
        add     sp, sp, #F_SIZE
        ldmfd   sp!, {r4-r11, lr}
        bx      lr
@ No frames: only the position's return to the loop start, if any.
.Lnone:
        str     r10, [r0, #CH_POS]
        mov     r0, #1
        add     sp, sp, #F_SIZE
        ldmfd   sp!, {r4-r11, lr}
        bx      lr

@ The advance after a frame whose fraction overflowed, with a whole step of 0.
advance0:
        add     pt, pt, #1
        cmp     pt, endp
        bhs     wrap
reload:
        RELOAD  tmp
        mov     pc, lr

        ADV1    adv1, 0
        ADV1    adv1s, 1

@ The end reached in a one-sided every-frame form: back to the loop start, or
@ the channel stops: it keeps its end position aside and reads the byte at
@ sp from then on, with no volume and no step, which gives the zero
@ contributions of an ended channel and never carries again.
wrapF1:
        END_EVERY tmp
        mov     vol, #0
        mov     step, #0
        STOP    tmp, c
        mov     pc, lr

@ A pair at 4k + 2 in which one frame advanced: frame 0's odd slot is the
@ old point's; if frame 0 advanced, the rest is the new point's, else only
@ the even slot of the frame after the pair is.
pairM:
        ldmia   out, {w0, w1}
        add     w0, cr, w0, ror #16
        cmp     frac, sfrac, lsr #1     @ what is left of the fraction is at least the step
        bhs     1f
        add     w0, cl, w0, ror #16
        add     w1, cr, w1, ror #16
        PADV    0
        add     w1, cl, w1, ror #16
        stmia   out!, {w0, w1}
        add     pc, lr, #24             @ past the pair's own ring work
1:      PADV    1
        add     w0, cl, w0, ror #16
        add     w1, cr, w1, ror #16
        add     w1, cl, w1, ror #16
        stmia   out!, {w0, w1}
        add     pc, lr, #24
        PADV_END 0, 0
        PADV_END 1, 1
@ A word-aligned pair in which one frame advanced: frame 1 is the new
@ point's if frame 0 advanced.
pairA:
        ldmia   out, {w0, w1}
        add     w0, cl, w0, ror #16
        add     w0, cr, w0, ror #16
        cmp     frac, sfrac, lsr #1
        bhs     1f
        add     w1, cl, w1, ror #16
        add     w1, cr, w1, ror #16
        PADV    2
        stmia   out!, {w0, w1}
        add     pc, lr, #24
1:      PADV    3
        add     w1, cl, w1, ror #16
        add     w1, cr, w1, ror #16
        stmia   out!, {w0, w1}
        add     pc, lr, #24
        PADV_END 2, 0
        PADV_END 3, 1

@ The end reached: back to the loop start, or the channel stops for good.
wrap:
        ldr     tmp, [sp, #F_LOOPING]
        cmp     tmp, #0
        ldrne   pt, [sp, #F_LOOPP]
        bne     reload
        mov     sfrac, #0
        mov     cl, #0
        mov     cr, #0
        str     cl, [sp, #F_STEP]
        STOP    tmp, cl
        mov     cl, #0
        mov     pc, lr

@ The end reached in an every-frame variant, before the inline reload: back
@ to the loop start, or the channel stops: it keeps its end position aside
@ and goes on reading the byte at sp (end pointer sp, distance 0) with no
@ volume and no step, which gives the zero contributions of an
@ ended channel, never carries again and never reads past the sample.
wrapN:
        END_EVERY cl
        mov     voll, #0
        mov     volr, #0
        mov     tmp, #0
        STOP    cr, cl
        mov     pc, lr
        .size   _ZN2fw10mixChannelERNS_12ChannelStateEPtmb, . - _ZN2fw10mixChannelERNS_12ChannelStateEPtmb
