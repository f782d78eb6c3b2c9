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
        this.target = null;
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
            this.following = false;
        } else if ("anchor" in message) {
            this.anchor = message.anchor;
            this.target = message.anchor;
        } else if ("target" in message) {
            this.target = message.target;
        } else {
            // A change replaces every change already waiting at or after its own moment.
            let kept = this.changes.length;
            while (kept > 0 && this.changes[kept - 1].at >= message.at)
                --kept;
            this.changes.length = kept;
            this.changes.push(message);
        }
    }

    // Follows a moved anchor by a clock every few quanta: about 0.1 ms a second, which is no jump
    // any onset shows, and faster than the clocks drift apart.
    follow() {
        const kClocksPerStep = 1;
        const kDeadbandClocks = 1193 * 2;
        if (Math.abs(this.target - this.anchor) > kDeadbandClocks)
            this.following = true;
        if (!this.following)
            return;
        if (Math.abs(this.target - this.anchor) <= kClocksPerStep) {
            this.following = false;
            return;
        }
        this.steps = (this.steps || 0) + 1;
        if (this.steps % 4 === 0)
            this.anchor += this.target > this.anchor ? kClocksPerStep : -kClocksPerStep;
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        if (this.anchor === null) {
            out.fill(0);
            return true;
        }
        this.follow();
        const frames = Math.min(out.length, this.blockSamples);
        const anchor = Math.round(this.anchor);
        const end = this.synth.synth_block_end_clocks(frames, anchor, currentFrame);
        const memory = this.synth.memory.buffer;
        const handed = new Float64Array(memory, this.synth.synth_changes(), 2 * this.mostChanges);
        let count = 0;
        while (count < this.changes.length && count < this.mostChanges && this.changes[count].at < end) {
            handed[2 * count] = this.changes[count].at;
            handed[2 * count + 1] = this.changes[count].divisor;
            ++count;
        }
        this.changes.splice(0, count);
        this.synth.synth_render(frames, anchor, currentFrame, count);
        out.set(new Float32Array(memory, this.synth.synth_output(), frames));
        return true;
    }
}

registerProcessor("brimtone-synth", SynthProcessor);
