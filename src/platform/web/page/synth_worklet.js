// The speaker's square wave in the audio thread: the program's synth, compiled to a module of its
// own, renders each quantum from the divisor changes the page hands over.
"use strict";

class SynthProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        // A worklet may compile a module of any size at once, unlike the page's main thread.
        const module = new WebAssembly.Module(options.processorOptions.wasm);
        const instance = new WebAssembly.Instance(module, SynthProcessor.imports(module));
        this.synth = instance.exports;
        if (this.synth._initialize)
            this.synth._initialize();
        this.synth.synth_start();
        this.blockSamples = this.synth.synth_block_samples();
        this.mostChanges = this.synth.synth_most_changes();
        this.changes = [];
        this.anchor = null;
        // Where the anchor is to move in the next rest, or null.
        this.moved = null;
        // The divisor the last change handed to the synth set, 0 for silence.
        this.divisor = 0;
        this.port.onmessage = (event) => this.take(event.data);
    }

    // The module asks for nothing but a way out, which it never takes while it runs.
    static imports(module) {
        const imports = {};
        for (const wanted of WebAssembly.Module.imports(module)) {
            imports[wanted.module] = imports[wanted.module] || {};
            imports[wanted.module][wanted.name] = () => {
                throw new Error("the synth module called " + wanted.module + "." + wanted.name);
            };
        }
        return imports;
    }

    take(message) {
        if ("rest" in message) {
            // Silence until the next anchor: the context stops, and its clock with it.
            this.anchor = null;
            this.moved = null;
        } else if ("anchor" in message) {
            this.anchor = Math.round(message.anchor);
            this.moved = null;
            this.divisor = 0;
        } else if ("moved" in message) {
            this.moved = message.moved;
        } else {
            // A change replaces every change already waiting at or after its own moment.
            let kept = this.changes.length;
            while (kept > 0 && this.changes[kept - 1].at >= message.at)
                --kept;
            this.changes.length = kept;
            this.changes.push(message);
        }
    }

    // A moved anchor is taken whole, never followed by stretching the sound: the audio clock is
    // the one the listener hears, so its rate stays the speaker's own. It is taken while the
    // speaker is silent and no change falls within the jump, so no onset moves against another;
    // a jump too large to wait for (the lag itself at stake) is taken between two changes.
    placeMoved(frames) {
        const kMostWaitedClocks = 1193 * 25;
        const moved = Math.round(this.moved);
        const jump = Math.abs(moved - this.anchor);
        if (this.divisor !== 0 && jump <= kMostWaitedClocks)
            return;
        const reach = Math.max(this.synth.synth_block_end_clocks(frames, this.anchor, currentFrame),
                               this.synth.synth_block_end_clocks(frames, moved, currentFrame));
        if (this.changes.length > 0 && this.changes[0].at < reach)
            return;
        this.anchor = moved;
        this.moved = null;
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        if (this.anchor === null) {
            out.fill(0);
            return true;
        }
        const frames = Math.min(out.length, this.blockSamples);
        if (this.moved !== null)
            this.placeMoved(frames);
        const anchor = this.anchor;
        const end = this.synth.synth_block_end_clocks(frames, anchor, currentFrame);
        const memory = this.synth.memory.buffer;
        const handed = new Float64Array(memory, this.synth.synth_changes(), 2 * this.mostChanges);
        let count = 0;
        while (count < this.changes.length && count < this.mostChanges && this.changes[count].at < end) {
            handed[2 * count] = this.changes[count].at;
            handed[2 * count + 1] = this.changes[count].divisor;
            ++count;
        }
        if (count > 0)
            this.divisor = handed[2 * count - 1];
        this.changes.splice(0, count);
        this.synth.synth_render(frames, anchor, currentFrame, count);
        out.set(new Float32Array(memory, this.synth.synth_output(), frames));
        return true;
    }
}

registerProcessor("brimtone-synth", SynthProcessor);
