// The audio worklet of druxsite's page: it plays the blocks of samples that
// the page's engine renders ahead, at the audio context's own rate, and
// tells the page how far it got. It renders nothing itself.
//
// Messages from the page:
//   {type: 'start', run}            drop what is queued; blocks of `run` follow
//   {type: 'block', run, samples}   a Float32Array of mono samples, -1 to 1
//   {type: 'end', run}              the run has no more blocks
// Messages to the page (about every 40 ms while playing, and at the end):
//   {type: 'played', run, frames, heard, queued, ended}
//     frames: samples of the run played so far; heard: how many of them were
//     not silence; queued: samples waiting; ended: the run played out

const report_every = 2048;

class DruxsiteProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.reset(-1);
    this.port.onmessage = (event) => this.take(event.data);
  }

  // Nothing queued or played yet, for the run `run`.
  reset(run) {
    this.run = run;
    this.blocks = [];
    this.offset = 0;     // in blocks[0]
    this.queued = 0;
    this.frames = 0;
    this.heard = 0;
    this.last_report = 0;
    this.ending = false;
    this.ended = false;
  }

  take(message) {
    if (message.type === 'start') {
      this.reset(message.run);
      this.report();
    } else if (message.run === this.run) {
      if (message.type === 'block') {
        this.blocks.push(message.samples);
        this.queued += message.samples.length;
      } else if (message.type === 'end') {
        this.ending = true;
      }
    }
  }

  report() {
    this.last_report = this.frames;
    this.port.postMessage({
      type: 'played', run: this.run, frames: this.frames, heard: this.heard,
      queued: this.queued, ended: this.ended,
    });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let at = 0;
    while (at < out.length && this.blocks.length > 0) {
      const block = this.blocks[0];
      const take = Math.min(out.length - at, block.length - this.offset);
      for (let i = 0; i < take; ++i) {
        const sample = block[this.offset + i];
        out[at + i] = sample;
        if (sample !== 0) ++this.heard;
      }
      at += take;
      this.offset += take;
      this.frames += take;
      this.queued -= take;
      if (this.offset === block.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    out.fill(0, at);
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    if (this.ending && !this.ended && this.blocks.length === 0) {
      this.ended = true;
      this.report();
    } else if (this.frames - this.last_report >= report_every) {
      this.report();
    }
    return true;
  }
}

registerProcessor('druxsite', DruxsiteProcessor);
