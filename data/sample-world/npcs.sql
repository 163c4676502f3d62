-- A small NPC world for the engine, built into npcs.sqlite at build time:
-- thirteen souls of Rattay and around it, the laundress Dorota's chain of
-- three errands (a dictated letter to her son, a ring carried on, and the
-- wedding she once spoiled), a priest, a noblewoman and the tavern's folk;
-- after them, one giver of each errand kind that had none, with the other
-- sides of those errands.
-- Every table and column the engine reads is here; older files lack some,
-- and the variants in tools/fixtures/sample-world/ take them away again.

PRAGMA foreign_keys = OFF;
BEGIN;

CREATE TABLE npc (
  soul_name TEXT PRIMARY KEY, soul_id INTEGER, occupation TEXT, social_class TEXT, settlement TEXT, region TEXT,
  gender TEXT, display_name TEXT, skald_character_name TEXT, kind TEXT, faction_category TEXT, is_named INTEGER,
  is_unique INTEGER, vip_class TEXT);
CREATE TABLE generated_name (soul_id INTEGER PRIMARY KEY, full_name TEXT, given TEXT, title TEXT, byname TEXT);
CREATE TABLE skald_character (
  skald_character_name TEXT PRIMARY KEY, voice_id INTEGER, age_label TEXT, full_name TEXT, ui_name TEXT);
CREATE TABLE social_place (place_id TEXT PRIMARY KEY, settlement TEXT, level TEXT, pos TEXT);
CREATE TABLE social_membership (soul_name TEXT, place_id TEXT, role TEXT);
CREATE TABLE npc_trade (soul_name TEXT, trade TEXT);
CREATE TABLE npc_person (soul_name TEXT, issues TEXT, self_account TEXT);
CREATE TABLE npc_bio (soul_name TEXT, bio TEXT, issues TEXT);
CREATE TABLE npc_card (soul_name TEXT, card TEXT);
CREATE TABLE npc_default_greeting (soul_name TEXT, met INTEGER, words TEXT);
CREATE TABLE npc_relationship (soul_name TEXT, other_soul_name TEXT, relationship TEXT);
CREATE TABLE npc_hook (soul_name TEXT, premise TEXT, problem TEXT, desire TEXT);
CREATE TABLE npc_quest (
  quest_id TEXT, kind TEXT, giver_soul TEXT, giver_name TEXT, target_soul TEXT, target_name TEXT, item_class TEXT,
  item_name TEXT, reward_groschen INTEGER, skill TEXT, difficulty TEXT);
CREATE TABLE npc_quest_text (quest_id TEXT, name TEXT, offer TEXT, thanks TEXT);
CREATE TABLE npc_slate (
  quest_id TEXT, chain_id TEXT, chain_order INTEGER, requires_quest_id TEXT, dispute INTEGER, reward_kind TEXT,
  reward_text TEXT, after_quest_id TEXT, after_how TEXT, story_id TEXT);
CREATE TABLE npc_quest_lines (quest_id TEXT, field TEXT, text TEXT);
CREATE TABLE npc_seed_answer (soul_name TEXT, intent TEXT, variant INTEGER, text TEXT, refers_to_quest_id TEXT);
CREATE TABLE npc_knowledge (
  soul_name TEXT, topic_key TEXT, label TEXT, trust TEXT, text TEXT, after_quest TEXT, after_how TEXT,
  clue_quest TEXT);
CREATE TABLE npc_remark (soul_name TEXT, remark_key TEXT, row TEXT, text TEXT, place TEXT);
CREATE TABLE npc_routine (
  soul_name TEXT, place_id TEXT, level TEXT, pos_x REAL, pos_y REAL, pos_z REAL, start_min INTEGER,
  end_min INTEGER, is_default INTEGER);
CREATE TABLE npc_routine_hub (soul_name TEXT, level TEXT, dump_x REAL, dump_y REAL);
CREATE TABLE npc_routine_object (prefab TEXT, pos_x REAL, pos_y REAL, pos_z REAL);
CREATE TABLE npc_circle_member (circle_id TEXT, soul_name TEXT, bridges TEXT);
CREATE TABLE npc_absentee (circle_id TEXT, name TEXT, station TEXT, why_unmeetable TEXT);
CREATE TABLE anim_activity (fragment TEXT, clause TEXT, activity TEXT, issues TEXT);
CREATE TABLE npc_kb_owner (soul_name TEXT, owner TEXT);
CREATE TABLE npc_kb_item (
  owner TEXT, item_id TEXT, scope TEXT, topic TEXT, kind TEXT, label TEXT, trust TEXT, price_what TEXT,
  withheld TEXT, answer TEXT, flag TEXT, answer_sha TEXT);
CREATE TABLE npc_kb_question (owner TEXT, item_id TEXT, n INTEGER, text TEXT, sha TEXT);

-- The souls. Ondrej and Ludmila have no generated name: theirs come from the
-- voice table and the display name. The guard has none at all, and the last
-- soul has nothing but its id.
INSERT INTO npc VALUES
  ('sw_dorota', 1, 'laundress', 'commoner', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_dorota', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_matej', 2, 'security', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_matej', 'human', 'guard', 1, 1, NULL),
  ('sw_ondrej', 3, 'charcoal burner', 'peasant', 'Bylany', 'Sazava valley', 'male', '', 'sk_ondrej', 'human', 'peasants', 1, 1, NULL),
  ('sw_ludmila', 4, 'spinner', 'peasant', 'the camp', 'Sazava valley', 'female', 'Ludmila', 'sk_ludmila', 'human', 'peasants', 1, 1, NULL),
  ('sw_fatherDominic', 5, 'priest', 'clergy', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_dominic', 'human', 'church', 1, 1, 'minor'),
  ('sw_ladyKaterina', 6, 'noblewoman', 'noble', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_katerina', 'human', 'nobility', 1, 1, 'major'),
  ('sw_havel', 7, 'innkeeper', 'burgher', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_havel', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_jira', 8, 'drunkard', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_jira', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_betka', 9, 'wench', 'commoner', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_betka', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_marketa', 10, 'herbalist', 'commoner', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_marketa', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_bartos--dead', 11, 'gravedigger', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_bartos', 'human', 'townsfolk', 1, 1, NULL),
  ('extraGuards_rattayGate', 12, 'Varlet', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, NULL, 'human', 'guard', 0, 0, NULL),
  ('sw_nameless', 13, '', '', '', '', 'male', NULL, NULL, 'human', NULL, 0, 0, NULL),

  -- One giver of every errand kind that had no errand yet, and every other
  -- side of those errands.
  ('sw_radek', 4001, 'cooper', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_radek', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_zbynek', 4002, 'carter', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_zbynek', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_hedvika', 4003, 'widow', 'commoner', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_hedvika', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_fatherSimon', 4004, 'priest', 'clergy', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_simon', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_kunhuta', 4005, 'weaver', 'commoner', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_kunhuta', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_bozek', 4006, 'drunkard', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_bozek', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_eliska', 4007, 'baker', 'burgher', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_eliska', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_pavel', 4008, 'apprentice', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_pavel', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_ruzena', 4009, 'seamstress', 'commoner', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_ruzena', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_stepan', 4010, 'tanner', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_stepan', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_vera', 4011, 'charm-maker', 'peasant', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_vera', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_kolar', 4012, 'wheelwright', 'burgher', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_kolar', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_johana', 4013, 'alewife', 'commoner', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_johana', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_mikulas', 4014, 'beggar', 'commoner', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_mikulas', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_tobias', 4015, 'shepherd', 'peasant', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_tobias', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_lida', 4016, 'sexton''s wife', 'commoner', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_lida', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_matous', 4017, 'smith', 'burgher', 'Rattay', 'Sazava valley', 'male', NULL, 'sk_matous', 'human', 'townsfolk', 1, 1, NULL),
  ('sw_klara', 4018, 'maid', 'commoner', 'Rattay', 'Sazava valley', 'female', NULL, 'sk_klara', 'human', 'townsfolk', 1, 1, NULL);

INSERT INTO generated_name VALUES
  (1, 'Dorota Kralova', 'Dorota', NULL, 'the Laundress'),
  (2, 'Matej Kral', 'Matej', NULL, NULL),
  (5, 'Father Dominic', 'Dominic', 'Father', NULL),
  (6, 'Lady Katerina Zvonova', 'Katerina', 'Lady', NULL),
  (7, 'Havel Kocour', 'Havel', NULL, 'the Innkeeper'),
  (8, 'Jira Kocour', 'Jira', NULL, 'the Sponge'),
  (9, 'Betka Kocourova', 'Betka', NULL, NULL),
  (10, 'Marketa Kralova', 'Marketa', NULL, 'the Herb-woman'),
  (11, 'Bartos Hrobnik', 'Bartos', NULL, 'the Gravedigger'),
  (4001, 'Radek Bednar', 'Radek', NULL, 'the Cooper'),
  (4002, 'Zbynek Vozka', 'Zbynek', NULL, NULL),
  (4003, 'Hedvika Mlynarova', 'Hedvika', NULL, NULL),
  (4004, 'Father Simon', 'Simon', 'Father', NULL),
  (4005, 'Kunhuta Tkadlcova', 'Kunhuta', NULL, NULL),
  (4006, 'Bozek Pijak', 'Bozek', NULL, NULL),
  (4007, 'Eliska Pekarova', 'Eliska', NULL, NULL),
  (4008, 'Pavel Ucen', 'Pavel', NULL, NULL),
  (4009, 'Ruzena Svadlena', 'Ruzena', NULL, NULL),
  (4010, 'Stepan Kozeluh', 'Stepan', NULL, NULL),
  (4011, 'Vera Bylinarka', 'Vera', NULL, 'the Charm-maker'),
  (4012, 'Kolar Kolarik', 'Kolar', NULL, NULL),
  (4013, 'Johana Krcmarka', 'Johana', NULL, NULL),
  (4014, 'Mikulas Zebrak', 'Mikulas', NULL, NULL),
  (4015, 'Tobias Ovcak', 'Tobias', NULL, NULL),
  (4016, 'Lida Hrobnikova', 'Lida', NULL, NULL),
  (4017, 'Matous Kovar', 'Matous', NULL, NULL),
  (4018, 'Klara Sluzka', 'Klara', NULL, NULL);

INSERT INTO skald_character VALUES
  ('sk_dorota', 219, 'middle-aged', 'Dorota the Laundress', 'Dorota'),
  ('sk_matej', 222, 'young', '', ''),
  ('sk_ondrej', 67, 'elderly', 'Ondrej the Charcoal Burner', 'Ondrej'),
  ('sk_ludmila', 220, 'young', '', ''),
  ('sk_dominic', 108, 'elderly', '', ''),
  ('sk_katerina', 261, 'adult', '', ''),
  ('sk_havel', 200, 'middle-aged', '', ''),
  ('sk_jira', 201, 'adult', '', ''),
  ('sk_betka', NULL, 'adult', '', ''),
  ('sk_marketa', 92, 'Adult', '', ''),
  ('sk_bartos', 202, 'old', '', ''),
  ('sk_radek', NULL, 'adult', '', ''),
  ('sk_zbynek', NULL, 'adult', '', ''),
  ('sk_hedvika', NULL, 'adult', '', ''),
  ('sk_simon', NULL, 'adult', '', ''),
  ('sk_kunhuta', NULL, 'adult', '', ''),
  ('sk_bozek', NULL, 'adult', '', ''),
  ('sk_eliska', NULL, 'adult', '', ''),
  ('sk_pavel', NULL, 'adult', '', ''),
  ('sk_ruzena', NULL, 'adult', '', ''),
  ('sk_stepan', NULL, 'adult', '', ''),
  ('sk_vera', NULL, 'adult', '', ''),
  ('sk_kolar', NULL, 'adult', '', ''),
  ('sk_johana', NULL, 'adult', '', ''),
  ('sk_mikulas', NULL, 'adult', '', ''),
  ('sk_tobias', NULL, 'adult', '', ''),
  ('sk_lida', NULL, 'adult', '', ''),
  ('sk_matous', NULL, 'adult', '', ''),
  ('sk_klara', NULL, 'adult', '', '');

INSERT INTO social_place VALUES
  ('rattay_laundry', 'Rattay', 'rattay', '310,405'),
  ('rattay_tavern', 'Rattay', 'rattay', '120,210'),
  ('rattay_church', 'Rattay', 'rattay', '505,590'),
  ('rattay_castle', 'Rattay', 'rattay', '800,900'),
  ('rattay_gate', 'Rattay', 'rattay', '20,30'),
  ('bylany_kiln', NULL, 'bylany', '-2000,1500'),
  ('wayside_cross', '', 'rattay', '700,80');

INSERT INTO social_membership VALUES
  ('sw_dorota', 'rattay_laundry', 'owner'),
  ('sw_ludmila', 'rattay_laundry', 'worker'),
  ('sw_ondrej', 'bylany_kiln', 'worker'),
  ('sw_havel', 'rattay_tavern', 'owner'),
  ('sw_betka', 'rattay_tavern', 'worker'),
  ('sw_jira', 'rattay_tavern', 'regular'),
  ('sw_bartos--dead', 'rattay_tavern', 'regular'),
  ('sw_fatherDominic', 'rattay_church', 'priest'),
  ('sw_ladyKaterina', 'rattay_castle', 'lady');

INSERT INTO npc_trade VALUES
  ('sw_dorota', 'laundress'),
  ('sw_havel', 'innkeeper'),
  ('sw_fatherDominic', 'priest'),
  ('sw_ladyKaterina', ''),
  ('sw_marketa', 'herb-woman'),
  ('sw_bartos--dead', 'gravedigger');

INSERT INTO npc_person VALUES
  ('sw_dorota', 'tone (soft); ;', 'You wash the linen of half the town at the ford, and you once told a lie that cost your son his bride.'),
  ('sw_fatherDominic', '', 'You have kept the church of Rattay for twenty years.'),
  ('sw_ladyKaterina', 'names a living lord', 'You keep falcons, which is more than most lords manage.'),
  ('sw_havel', NULL, 'You keep the tavern by the lower gate and water nobody''s ale.'),
  ('sw_matej', 'short', 'You stand at the gate all day -- and you hate it.');

INSERT INTO npc_bio VALUES
  ('sw_dorota', 'Dorota is a widow of forty who washes for the castle.', NULL),
  ('sw_fatherDominic', 'You are the priest of Rattay -- old, patient and hard to shock. You marry, you bury, you listen, and you remember everything you are told in the confessional, though you would die before you repeated it.', NULL),
  ('sw_ladyKaterina', 'You are the widow of a knight who fell at Skalitz, and you hold the castle''s mews.', NULL),
  ('sw_matej', 'Matej was a cheerful boy once.', NULL);

INSERT INTO npc_card VALUES
  ('sw_dorota', 'You are a widow of forty with red hands and a sharp tongue. You wash the linen of half the town at the ford below the mill. Years ago you told your son Matej that the girl he loved, Ludmila the spinner, had been seen with a carter; it was a lie, told because you wanted a better match for him, and she left for her father''s kiln at Bylany the same week. Matej has not forgiven you, and he will not come when you send for him.');

INSERT INTO npc_default_greeting VALUES
  ('sw_dorota', 0, 'Mind the tubs -- the water''s scalding.'),
  ('sw_dorota', 1, 'Back again? Then make yourself useful.'),
  ('sw_havel', 2, 'Sit anywhere that isn''t wet.'),
  ('sw_fatherDominic', 0, 'Peace be with you, my son.'),
  ('sw_fatherDominic', 1, 'Henry. Come to confess, or to talk?');

INSERT INTO npc_relationship VALUES
  ('sw_dorota', 'sw_matej', 'son'),
  ('sw_dorota', 'sw_havel', 'brother'),
  ('sw_dorota', 'sw_marketa', 'sister'),
  ('sw_dorota', 'sw_ludmila', 'acquaintance'),
  ('sw_matej', 'sw_dorota', 'mother'),
  ('sw_matej', 'sw_havel', 'uncle'),
  ('sw_havel', 'sw_dorota', 'sister'),
  ('sw_havel', 'sw_fatherDominic', 'acquaintance'),
  ('sw_havel', 'sw_jira', 'brother'),
  ('sw_havel', 'sw_betka', 'wife'),
  ('sw_havel', 'sw_marketa', 'sister'),
  ('sw_jira', 'sw_havel', 'brother'),
  ('sw_jira', 'sw_bartos--dead', 'acquaintance'),
  ('sw_jira', 'sw_betka', ''),
  ('sw_betka', 'sw_havel', 'husband'),
  ('sw_ladyKaterina', 'sw_fatherDominic', 'confessor');

INSERT INTO npc_hook VALUES
  ('sw_havel', 'The ale has gone sour twice this month.', 'Somebody is watering the barrels.', 'to catch whoever waters his ale.'),
  ('sw_matej', 'He wants to be anywhere but the gate.', 'He wants to be anywhere but the gate.', ''),
  ('sw_jira', '', 'He owes his brother for a winter of ale.', NULL),
  ('sw_ladyKaterina', 'Her best falcon will not fly hooded.', 'Her hoods were stolen.', 'three new hoods before the hunt.');

-- The quests. Katerina's id holds a double hyphen, which must survive the
-- reading as it is: ids are never cleaned for speech.
INSERT INTO npc_quest VALUES
  ('sw_dorota_letter', 'deliver', 'sw_dorota', 'Dorota', 'sw_matej', 'Matej', 'letter_dorota', 'letter', 10, 'speech', 'easy'),
  ('sw_dorota_ring', 'deliver', 'sw_dorota', 'Dorota', 'sw_matej', 'Matej', 'ring_grandmother', 'grandmother''s ring', 0, 'speech', ''),
  ('sw_dorota_wedding', 'ask', 'sw_dorota', 'Dorota', 'sw_matej', 'Matej', '', '', 30, 'speech', 'hard'),
  ('sw_katerina--hoods', 'find', 'sw_ladyKaterina', 'Lady Katerina', 'sw_jira', 'Jira', 'falcon_hood', 'falcon hoods', 40, 'hunting', 'hard'),
  ('sw_havel_debt', 'beat', 'sw_havel', 'Havel', 'sw_jira', 'Jira', '', '', 15, 'strength', ''),
  ('sw_dominic_prayer', 'pray', 'sw_fatherDominic', 'Father Dominic', '', '', '', '', 0, '', 'easy'),
  ('sw_bartos_spade', 'seek', 'sw_bartos--dead', 'Bartos', '', '', 'spade', 'grave spade', 3, '', ''),
  -- One errand of every kind that had none, each with a giver of its own.
  ('sw_radek_word', 'deliver', 'sw_radek', 'Radek', 'sw_zbynek', 'Zbynek', '', '', 0, 'speech', ''),
  ('sw_hedvika_deed', 'get', 'sw_hedvika', 'Hedvika', 'sw_fatherSimon', 'Father Simon', 'deed_meadow', 'deed to the mill meadow', 25, 'speech', 'hard'),
  ('sw_kunhuta_curse', 'ambush', 'sw_kunhuta', 'Kunhuta', 'sw_bozek', 'Bozek', '', '', 8, '', ''),
  ('sw_eliska_truth', 'ask', 'sw_eliska', 'Eliska', 'sw_pavel', 'Pavel', '', '', 12, 'speech', ''),
  ('sw_stepan_charm', 'buy', 'sw_stepan', 'Stepan', 'sw_vera', 'Vera', 'charm_rowan', 'rowan charm', 6, '', ''),
  ('sw_kolar_duel', 'duel', 'sw_kolar', 'Kolar', '', '', '', '', 0, 'warfare', ''),
  ('sw_johana_visits', 'mind', 'sw_johana', 'Johana', 'sw_mikulas', 'Mikulas', '', '', 5, '', ''),
  ('sw_tobias_offering', 'leave', 'sw_tobias', 'Tobias', '', '', 'offering_bread', 'offering', 4, '', ''),
  ('sw_lida_gravegoods', 'return', 'sw_lida', 'Lida', '', '', 'grave_goods', 'grave goods', 20, '', ''),
  ('sw_matous_look', 'travel', 'sw_matous', 'Matous', 'sw_klara', 'Klara', '', '', 10, '', '');

INSERT INTO npc_quest_text VALUES
  ('sw_dorota_letter', 'A Letter Home', 'I cannot write -- and Matej will not come when I send word. Would you write my letter down for me and carry it to him at the gate?', 'You gave it to him. God bless you, you gave it to him.'),
  ('sw_dorota_ring', 'The Grandmother''s Ring', 'Take my mother''s ring to Matej. It was always meant for his bride.', 'He took it? Then there is hope.'),
  ('sw_dorota_wedding', 'Fetching Ludmila Home', 'Go to my son and make him see it was my lie, not her doing. Make him fetch her home.', 'They are wed. I did not deserve it.'),
  ('sw_katerina--hoods', 'Hoods for the Mews', 'Three of my falcon hoods are gone, and the hunt is on Sunday.', 'Three hoods. You have a good eye.'),
  ('sw_havel_debt', 'My Brother''s Slate', 'My brother drinks on my slate and pays nobody. Make him see sense.', NULL),
  ('sw_dominic_prayer', 'A Prayer at the Cross', 'Say a prayer for me at the wayside cross by the mill; my knees will not take me there.', 'Thank you. I felt it.'),
  ('sw_radek_word', 'A Word to Zbynek', NULL, NULL),
  ('sw_hedvika_deed', 'The Meadow Deed', NULL, NULL),
  ('sw_kunhuta_curse', 'The Curse on the Loom', NULL, NULL),
  ('sw_eliska_truth', 'The Missing Flour', NULL, NULL),
  ('sw_stepan_charm', 'A Charm from Vera', NULL, NULL),
  ('sw_kolar_duel', 'The Church''s Cup', NULL, NULL),
  ('sw_johana_visits', 'Old Mikulas', NULL, NULL),
  ('sw_tobias_offering', 'An Offering at the Crossroads', NULL, NULL),
  ('sw_lida_gravegoods', 'Back to the Crypt', NULL, NULL),
  ('sw_matous_look', 'How Klara Fares', NULL, NULL);

INSERT INTO npc_slate VALUES
  ('sw_dorota_letter', 'dorota_home', 1, NULL, 0, 'money', 'ten groschen', NULL, NULL, 'dorota'),
  ('sw_dorota_ring', 'dorota_home', 2, 'sw_dorota_letter', 0, 'keepsake', 'my thanks and a loaf every Sunday', NULL, NULL, 'dorota'),
  ('sw_dorota_wedding', 'dorota_home', 3, NULL, 0, 'money', NULL, 'sw_dorota_letter', 'truth|plain', 'dorota'),
  ('sw_katerina--hoods', NULL, 0, NULL, 0, 'none', 'a falcon feather', NULL, NULL, 'falconry'),
  ('sw_havel_debt', NULL, 0, 'sw_katerina--hoods', 1, 'ale', 'free ale for a week', NULL, NULL, NULL),
  ('sw_dominic_prayer', NULL, 0, NULL, 0, 'blessing', 'a blessed candle', NULL, NULL, NULL),
  ('sw_radek_word', NULL, 0, NULL, 0, 'mead', 'a jug of the good mead', NULL, NULL, NULL),
  ('sw_hedvika_deed', NULL, 0, NULL, 0, 'money', NULL, NULL, NULL, NULL),
  ('sw_kunhuta_curse', NULL, 0, NULL, 0, 'money', NULL, NULL, NULL, NULL),
  ('sw_eliska_truth', NULL, 0, NULL, 0, 'money', NULL, NULL, NULL, NULL),
  ('sw_stepan_charm', NULL, 0, NULL, 0, 'money', NULL, NULL, NULL, NULL),
  ('sw_kolar_duel', NULL, 0, NULL, 0, 'none', NULL, NULL, NULL, NULL),
  ('sw_johana_visits', NULL, 0, NULL, 0, 'money', NULL, NULL, NULL, NULL),
  ('sw_tobias_offering', NULL, 0, NULL, 0, 'money', NULL, NULL, NULL, NULL),
  ('sw_lida_gravegoods', NULL, 0, NULL, 0, 'money', NULL, NULL, NULL, NULL),
  ('sw_matous_look', NULL, 0, NULL, 0, 'money', NULL, NULL, NULL, NULL);

-- Written lines, one row per field. Every rule of the reading is used:
-- plain fields, the numbers, open_on, void_if_done, the travel hours, the
-- opinion slots, the dictation and its rewrite rows, since and told lines.
INSERT INTO npc_quest_lines VALUES
  ('sw_dorota_letter', 'opener', 'You have the look of a man who can read.'),
  ('sw_dorota_letter', 'offer_2', 'Will you write it for me?'),
  ('sw_dorota_letter', 'agreed', 'Sit, then, and take this down -- every word.'),
  ('sw_dorota_letter', 'agreed', 'Sit, then, and take this down. Every word.'),
  ('sw_dorota_letter', 'more', 'Why will he not come?'),
  ('sw_dorota_letter', 'more_reply', 'Because of what I did. The letter will tell him.'),
  ('sw_dorota_letter', 'more_2', 'Where is he?'),
  ('sw_dorota_letter', 'more_2_reply', 'At the lower gate, in a helmet too big for him.'),
  ('sw_dorota_letter', 'refuse_lie', 'I won''t write a lie for you.'),
  ('sw_dorota_letter', 'refuse_lie_reply', 'There is no lie in it this time.'),
  ('sw_dorota_letter', 'accept_warn', 'I''ll take it, but he may tear it up.'),
  ('sw_dorota_letter', 'accept_warn_reply', 'Then let him tear it up after he has read it.'),
  ('sw_dorota_letter', 'offer_threat', 'Pay me first, or find another fool.'),
  ('sw_dorota_letter', 'offer_threat_reply', 'I have ten groschen, and you will have them after.'),
  ('sw_dorota_letter', 'offer_no', 'I have no time for letters.'),
  ('sw_dorota_letter', 'offer_no_reply', 'Then go, and God keep you.'),
  ('sw_dorota_letter', 'pry', 'What is in the letter, then?'),
  ('sw_dorota_letter', 'pry_yes', 'The truth. That I lied about Ludmila.'),
  ('sw_dorota_letter', 'pry_no', 'That is between me and my son.'),
  ('sw_dorota_letter', 'pry_press', 'If I am to write it, I will know it.'),
  ('sw_dorota_letter', 'pry_press_no', 'You will know it when you write it, and not before.'),
  ('sw_dorota_letter', 'opinion', 'Do you think a mother can be forgiven?'),
  ('sw_dorota_letter', 'opinion_1', 'Anyone can be forgiven.'),
  ('sw_dorota_letter', 'opinion_1_reply', 'You are kinder than the priest.'),
  ('sw_dorota_letter', 'opinion_2', 'Not for this.'),
  ('sw_dorota_letter', 'opinion_2_reply', 'No. I know it.'),
  ('sw_dorota_letter', 'opinion_3', 'That is for him to say.'),
  ('sw_dorota_letter', 'opinion_3_reply', 'Then let him say it.'),
  ('sw_dorota_letter', 'paper_ask', 'Have you paper for me?'),
  ('sw_dorota_letter', 'paper_ask_reply', 'Here. It cost me a day''s washing.'),
  ('sw_dorota_letter', 'dictate_begin', 'Good. Write this.'),
  ('sw_dorota_letter', 'dictate_done', 'That is all. Fold it twice.'),
  ('sw_dorota_letter', 'dictate', 'Write what I say, word for word.'),
  ('sw_dorota_letter', 'greet_unwritten', 'Have you got the paper out yet?'),
  ('sw_dorota_letter', 'dictate_1', 'Matej, it is your mother.'),
  ('sw_dorota_letter', 'write_1', 'Matej, it is your mother.'),
  ('sw_dorota_letter', 'write_1_reply', 'Yes. Just so.'),
  ('sw_dorota_letter', 'embellish_1', 'My dearest, most beloved son Matej.'),
  ('sw_dorota_letter', 'embellish_1_reply', 'Dearest? He would laugh. But leave it.'),
  ('sw_dorota_letter', 'dictate_2', 'I lied about Ludmila.'),
  ('sw_dorota_letter', 'write_2', 'I lied about Ludmila.'),
  ('sw_dorota_letter', 'write_2_reply', 'There. It is written.'),
  ('sw_dorota_letter', 'reconsider_2', 'Are you sure you want him to know?'),
  ('sw_dorota_letter', 'reconsider_2_reply', 'Write it. I have been sure for three years.'),
  ('sw_dorota_letter', 'dictate_3', 'Go and fetch her home.'),
  ('sw_dorota_letter', 'write_3', 'Go and fetch her home.'),
  ('sw_dorota_letter', 'write_3_reply', 'Good. Good.'),
  ('sw_dorota_letter', 'soften_3', 'Perhaps you might think of fetching her home.'),
  ('sw_dorota_letter', 'soften_3_reply', 'No, no. Say go. He needs telling.'),
  ('sw_dorota_letter', 'write_4', 'There is no fourth part.'),
  ('sw_dorota_letter', 'write_x', 'Nor a lettered one.'),
  ('sw_dorota_letter', 'dictate_7', 'Nor a seventh.'),
  ('sw_dorota_letter', 'greet_owed', 'Did he read it? Tell me he read it.'),
  ('sw_dorota_letter', 'greet_handed', 'You gave it to him? What did his face do?'),
  ('sw_dorota_letter', 'give_up_reply', 'Then give it back. I will find another way.'),
  ('sw_dorota_letter', 'fast_travel', 'Let''s go to the gate now, together.'),
  ('sw_dorota_letter', 'fast_travel_reply', 'Now? Let me dry my hands.'),
  ('sw_dorota_letter', 'fast_travel_later', 'I''ll go to him later.'),
  ('sw_dorota_letter', 'fast_travel_later_reply', 'Later, then. Not too late.'),
  ('sw_dorota_letter', 'fast_travel_hours', '8.5-20'),
  ('sw_dorota_letter', 'count', '0'),
  ('sw_dorota_letter', 'truth_settles', '1'),
  ('sw_dorota_letter', 'since', 'Since the letter you speak of your son more gently.'),
  ('sw_dorota_letter', 'since_truth', 'Since he read the truth, you sleep at night.'),
  ('sw_dorota_letter', 'told_reply_truth', 'Then he knows. Thank God, he knows.'),
  ('sw_dorota_letter', 'told_truth', 'He read it, and he wept.'),
  ('sw_dorota_letter', 'told_lied', 'He never read it.'),
  ('sw_dorota_letter', 'since_target', 'Since the letter you think of your mother.'),
  ('sw_dorota_ring', 'item_kind', 'thing'),
  ('sw_dorota_ring', 'accept', 'I''ll take the ring to him.'),
  ('sw_dorota_ring', 'agreed', 'Keep it close. It is all I have of her.'),
  ('sw_dorota_ring', 'onward_soul', 'sw_ondrej'),
  ('sw_dorota_ring', 'onward_name', 'Ondrej'),
  ('sw_dorota_ring', 'greet_onward', 'Has Ondrej got the ring?'),
  ('sw_dorota_ring', 'thanks_onward', 'Her father has it. Then it is done right.'),
  ('sw_dorota_ring', 'unyielding', '0.5'),
  ('sw_dorota_ring', 'lie_have', 'I have the ring already.'),
  ('sw_dorota_ring', 'lie_have_reply', 'Show me, then.'),
  ('sw_dorota_ring', 'since_target_gave', 'Since the ring came you wear it on a string.'),
  ('sw_dorota_ring', 'since_target', 'Since the ring came you have been quiet.'),
  ('sw_dorota_ring', 'void_if_done', 'sw_dorota_wedding'),
  ('sw_dorota_wedding', 'wed_soul', 'sw_ludmila'),
  ('sw_dorota_wedding', 'wed_name', 'Ludmila'),
  ('sw_dorota_wedding', 'greet_gone_target', 'Not now! I have to get to Ludmila!'),
  ('sw_dorota_wedding', 'greet_wed_target', 'Henry! We are wed, and it is your doing.'),
  ('sw_dorota_wedding', 'greet_wed', 'Henry! He told me everything.'),
  ('sw_dorota_wedding', 'wed_more_target', 'Tell me about the wedding.'),
  ('sw_dorota_wedding', 'wed_more_target_reply', 'Father Dominic married us in the side chapel.'),
  ('sw_dorota_wedding', 'wed_more', 'Tell me how he came for you.'),
  ('sw_dorota_wedding', 'wed_more_reply', 'On foot, all the way from Rattay, in the rain.'),
  ('sw_dorota_wedding', 'since_wed', 'Since the wedding you hum at the wheel.'),
  ('sw_dorota_wedding', 'since_wed_truth', 'Since the wedding you have forgiven his mother, almost.'),
  ('sw_dorota_wedding', 'open_on', 'sw_dorota_letter door'),
  ('sw_dorota_wedding', 'tell', 'He knows it was your lie.'),
  ('sw_dorota_wedding', 'told_truth', 'He went to fetch her.'),
  ('sw_dorota_wedding', 'told_reply_truth', 'He went? My Matej went?'),
  ('sw_katerina--hoods', 'count', '3'),
  ('sw_katerina--hoods', 'accept', 'I will find your three hoods, my lady.'),
  ('sw_katerina--hoods', 'greet_offer', 'You there. Can you find things?'),
  ('sw_katerina--hoods', 'fast_travel', 'Shall we ride to the mews now?'),
  ('sw_katerina--hoods', 'fast_travel_reply', 'At once. Keep up.'),
  ('sw_katerina--hoods', 'fast_travel_later', 'I''ll come to the mews later.'),
  ('sw_katerina--hoods', 'fast_travel_later_reply', 'Before the hunt, or not at all.'),
  ('sw_katerina--hoods', 'fast_travel_wait', 'I''ll wait until you are ready.'),
  ('sw_katerina--hoods', 'fast_travel_wait_reply', 'Then wait by the gate.'),
  ('sw_katerina--hoods', 'fast_travel_hours', '6-2'),
  ('sw_katerina--hoods', 'item_of', 'the lady''s'),
  ('sw_katerina--hoods', 'seen_with_name', 'Jira'),
  ('sw_havel_debt', 'unyielding', '1'),
  ('sw_havel_debt', 'void_if_done', 'sw_dominic_prayer'),
  ('sw_havel_debt', 'since_target_paid', 'Since you paid your slate your brother nods to you again.'),
  ('sw_havel_debt', 'since', 'Since Jira paid up, the ale tastes better.'),
  ('sw_dominic_prayer', 'spot_text', 'the wayside cross by the mill'),
  ('sw_dominic_prayer', 'greet_owed', 'Have you been to the cross yet?'),
  -- The errands of every other kind: only the lines their paragraphs need.
  ('sw_hedvika_deed', 'unyielding', '1'),
  ('sw_hedvika_deed', 'helper_name', 'Anezka'),
  ('sw_hedvika_deed', 'greet_rebuffed', 'So he showed you the door. I expected nothing else of him.'),
  ('sw_hedvika_deed', 'seen_with_name', 'Johanka'),
  ('sw_hedvika_deed', 'thanks_exposed', 'You have it, and he will never hold it over me again. God forgive me, I am glad.'),
  ('sw_hedvika_deed', 'give_exposed', 'Here is your deed. He will not be asking after it.'),
  ('sw_hedvika_deed', 'told_denounced', 'He was in Johankas bed, and the whole parish will know it by Sunday.'),
  ('sw_eliska_truth', 'onward_soul', 'sw_ruzena'),
  ('sw_eliska_truth', 'onward_name', 'Ruzena'),
  ('sw_eliska_truth', 'tell_secret', 'Pavel took the flour, but not for himself: his mother has been starving.'),
  ('sw_eliska_truth', 'tell_secret_reply', 'His mother? God forgive me, I never thought to ask.'),
  ('sw_eliska_truth', 'tell_escaped', 'He owned to it, then ran before I could bring him back.'),
  ('sw_eliska_truth', 'thanks_escaped', 'Ran, did he? Then he knows he is found out. Here is your money; go and tell Ruzena.'),
  ('sw_kolar_duel', 'spot_text', 'the yard behind the tannery'),
  ('sw_kolar_duel', 'fast_travel', 'Take me to the yard now, then.'),
  ('sw_kolar_duel', 'fast_travel_reply', 'Now? Eager to bleed. Come on.'),
  ('sw_kolar_duel', 'fast_travel_later', 'I will come for you another night.'),
  ('sw_kolar_duel', 'fast_travel_later_reply', 'Any night you like. I will be here.'),
  ('sw_kolar_duel', 'fast_travel_wait', 'I will wait here with you until dark.'),
  ('sw_kolar_duel', 'fast_travel_wait_reply', 'Sit, then. The ale is on you.'),
  ('sw_kolar_duel', 'fast_travel_hours', '20-24'),
  ('sw_johana_visits', 'count', '3'),
  ('sw_tobias_offering', 'spot_text', 'the crossroads by the gallows'),
  ('sw_lida_gravegoods', 'spot_text', 'the old crypt under the chapel');

INSERT INTO npc_seed_answer VALUES
  ('sw_dorota', 'about', 1, 'I wash, I scrub, I lie awake. What else is there to know?', NULL),
  ('sw_dorota', 'about', 2, 'Ask my brother, he talks enough for both of us.', NULL),
  ('sw_dorota', 'help', 1, 'Help? You could carry a tub.', NULL),
  ('sw_dorota', 'help', 2, 'There is something. My son.', 'sw_dorota_ring'),
  ('sw_havel', 'help', 1, 'Find out who waters my ale and I will owe you.', ''),
  ('sw_havel', 'about', 1, 'I pour, I listen, I remember who owes.', NULL),
  ('sw_matej', 'about', 1, 'I stand here. That is all I do.', NULL);

INSERT INTO npc_knowledge VALUES
  ('sw_dorota', 'ford_washing', 'The washing at the ford', 'open', 'You wash at the ford below the mill -- the water is cleanest there before noon.', NULL, NULL, NULL),
  ('sw_dorota', 'where_matej', 'Matej at the gate', 'open', 'Matej stands at the lower gate from dawn to dusk.', NULL, NULL, 'sw_dorota_letter'),
  ('sw_dorota', 'havel_tavern', 'Havel''s tavern', 'friendly', 'Your brother Havel keeps the tavern by the lower gate.', NULL, NULL, NULL),
  ('sw_dorota', 'old_lie', 'Her own lie', 'confided', 'You told Matej that Ludmila had been seen with a carter. She had not.', NULL, NULL, NULL),
  ('sw_dorota', 'ring_story', 'Grandmother''s ring', 'open', 'The ring was your mother''s, and hers before that.', 'sw_dorota_letter', 'truth|plain', NULL),
  ('sw_dorota', 'anselm_debt', 'Brother Anselm''s debt', 'open', 'Brother Anselm still owes you for a season of washing.', NULL, NULL, NULL),
  ('sw_dorota', 'ludmila_kiln', 'Ludmila at the kiln', 'open', 'Ludmila went to her father''s kiln at Bylany.', NULL, NULL, 'sw_dorota_ring'),
  ('sw_dorota', 'empty_topic', 'Nothing much', 'open', '', NULL, NULL, NULL),
  ('sw_havel', 'sour_ale', 'The sour ale', 'open', 'Twice this month the barrels have gone sour overnight.', NULL, NULL, NULL),
  ('sw_havel', 'jira_drink', 'Jira''s drinking', 'friendly', 'Jira drinks as if the ale were free, because to him it is.', NULL, NULL, NULL),
  ('sw_havel', 'mews_gossip', 'Hunting gossip', 'Open', 'The lady''s hoods went missing the night Jira slept in the mews.', NULL, NULL, NULL);

INSERT INTO npc_remark VALUES
  ('sw_dorota', 'tubs', 'Those tubs look heavy.', 'Heavier every year.', 'here'),
  ('sw_dorota', 'ford', 'The water looks cold.', 'Cold enough to stop your heart -- and my hands.', 'washing'),
  ('sw_dorota', 'prices', 'Soap is dear this year.', 'Everything is dear this year.', NULL),
  ('sw_dorota', 'blank', '', 'Nothing to say to nothing.', NULL),
  ('sw_havel', 'ale', 'The ale tastes of river.', 'Keep your voice down.', 'here'),
  ('sw_havel', 'jira', 'Your brother owes you, then?', 'Jira owes everyone.', ''),
  ('sw_jira', 'drink', 'Another?', 'Always.', 'drinking');

INSERT INTO npc_routine VALUES
  ('sw_dorota', 'rattay_laundry', 'rattay', 300.0, 400.0, 10.0, 480, 1080, 1),
  ('sw_dorota', 'rattay_church', 'rattay', 500.0, 600.0, 12.0, 1080, 1140, 0),
  ('sw_dorota', 'rattay_laundry', 'rattay', 310.0, 405.0, NULL, 0, 0, 1),
  ('sw_dorota', 'rattay_laundry', 'rattay', 300.0, 400.0, 10.0, 1140, 480, 1),
  ('sw_havel', 'rattay_tavern', 'rattay', 120.0, 210.0, 5.0, 0, 1440, 1),
  ('sw_jira', 'rattay_tavern', 'rattay', 125.0, 215.0, 5.0, 600, 1380, 0),
  ('sw_jira', NULL, 'rattay', NULL, 215.0, 5.0, 0, 600, 0),
  ('sw_matej', 'rattay_gate', 'rattay', 20.0, 30.0, 2.0, 360, 1200, 1),
  ('sw_fatherDominic', 'rattay_church', 'rattay', 505.0, 590.0, 8.0, NULL, 1440, 1);

INSERT INTO npc_routine_hub VALUES
  ('sw_havel', 'rattay', 118.0, 205.0),
  ('sw_dorota', 'rattay', 305.0, 402.0);

INSERT INTO npc_routine_object VALUES
  ('laundry_tub', 301.0, 399.0, 10.0),
  ('tavern_bench', 121.0, 211.0, 5.0);

INSERT INTO npc_circle_member VALUES
  ('tavern_folk', 'sw_havel', '["innkeeper"]'),
  ('tavern_folk', 'sw_betka', '[]'),
  ('tavern_folk', 'sw_jira', '["regular"]'),
  ('tavern_folk', 'sw_bartos--dead', '["regular"]'),
  ('tavern_folk', 'sw_ondrej', '[]'),
  ('kral_family', 'sw_dorota', '["mother"]'),
  ('kral_family', 'sw_matej', '["son"]'),
  ('kral_family', 'sw_havel', '["uncle"]'),
  ('kral_family', 'sw_marketa', '["aunt"]');

INSERT INTO npc_absentee VALUES
  ('kral_family', 'Brother Anselm', 'the monastery at Sazava', 'took vows'),
  ('kral_family', 'Old Vavra', 'the churchyard', 'dead these five years'),
  ('tavern_folk', 'Sir', 'nowhere', 'a title without a man');

INSERT INTO anim_activity VALUES
  ('laundry_scrub', 'scrubbing linen at the tub', 'washing', NULL),
  ('bed_sleep', 'lying abed', 'sleeping', NULL),
  ('bench_drink', 'drinking at the bench', 'drinking', NULL),
  ('broken_pose', 'doing something unfit to say', 'broken', 'bad clause');

INSERT INTO npc_kb_owner VALUES
  ('sw_dorota', 'sw_dorota'),
  ('sw_dorota', 'rattay_common'),
  ('sw_havel', 'rattay_common');

INSERT INTO npc_kb_item VALUES
  ('sw_dorota', 'life:widow', 'self', 'life', 'fact', 'Widowhood', 'open', '', '', 'Your husband drowned at the ford eight winters ago.', '', '7010c34a3fd110e4e8da0e45e611040e0b3cfc6ba50e2f4f6e951c11b9519009'),
  ('sw_dorota', 'tale:the_lie', 'self', 'tale', 'tale', 'The lie', 'confided', 'a kindness to her son', 'That is an old story.', 'You lied about Ludmila, and it cost your son his bride.', '', 'fcd6a496ff6491d702b2a81c587384467fd1a3fb869d2ed758a46abfb0eb883e'),
  ('rattay_common', 'view:the_king', 'times', 'politics', 'taboo', 'The king', 'friendly', '', 'Best not to say.', 'The king sits in a Viennese cell, and the lords squabble over his chair.', '', '18a8e01f5dbbdb3b0715c41a05c83be138feca8ee7ef44c88854b38949b0880d');

INSERT INTO npc_kb_question VALUES
  ('sw_dorota', 'life:widow', 1, 'Where is your husband?', 'f3038266051ab2e3cd16a68ebeb005a1d5eefc83e21817046eb71e34a1e7b1db'),
  ('sw_dorota', 'tale:the_lie', 1, 'Why did Ludmila leave?', '0a00ad5f64925e3a15da4c2843fa9d1750a1bd3e4862a39e8eff27b45b86ee09'),
  ('rattay_common', 'view:the_king', 1, 'What of the king?', 'd39ed3587a81a4213eb915257595ec4e213bc4e4bcc96298ec5cb3fb68203632');


-- The director's world reader. Souls 1000 to 1999, each group showing one set
-- of rules: who the person lookup refuses and how it flags the rest; names
-- and forms of address; circles, relations and shared places around Anna;
-- the people inside Kuttenberg and Sedletz; the quest day spots around
-- (5000, 5000); schedules; and life facts. Filler souls that only make up
-- the counts of a shared place are routine rows alone.
INSERT INTO npc VALUES
  ('wx_CORPSE_keeper', 1000, 'keeper', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Corpse Keeper', NULL, 'human', 'townsfolk', 1, 0, NULL),
  ('wx_dog', 1001, 'dog', 'animal', 'Kuttenberg', 'Kutnohorsko', 'male', 'Rex', NULL, 'dog', 'townsfolk', 1, 0, NULL),
  ('wx_nullKind', 1002, 'carter', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'Female', 'Nela Vozka', NULL, NULL, 'townsfolk', 0, 0, NULL),
  ('wx_enemy', 1003, 'raider', 'bandit', 'Kuttenberg', 'Kutnohorsko', 'male', 'Emil Nepritel', NULL, 'human', 'enemies', 0, 0, NULL),
  ('wx_badGuy', 1004, 'raider', 'bandit', 'Kuttenberg', 'Kutnohorsko', 'male', 'Bohdan Zly', NULL, 'human', 'badGuys', 0, 0, NULL),
  ('wx_deathKnight', 1005, 'knight', 'noble', 'Kuttenberg', 'Kutnohorsko', 'male', 'Death Knight', NULL, 'human', 'death', 1, 1, NULL),
  ('wx_capitalEnemy', 1006, 'raider', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Kamil Velky', NULL, 'human', 'Enemies', 0, 0, NULL),
  ('wx_noId', NULL, 'tinker', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Tomas Bezcisla', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_emptyId', '', 'tinker', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Tadeas Prazdny', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('henry', 1007, 'smith''s son', 'commoner', 'Skalitz', 'Player party', 'male', 'Henry', NULL, 'human', 'friends', 1, 1, 'major'),
  ('pogrom_baker', 1008, 'baker', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Pogrom Baker', NULL, 'human', 'townsfolk', 1, 0, NULL),
  ('wx_partyMan', 1010, 'mercenary', 'commoner', 'new Buddies', 'Player party', 'male', 'Jan Druzina', NULL, 'human', 'townsfolk', 1, 0, NULL),
  ('wx_friend', 1011, 'herbalist', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Frida Pritelova', NULL, 'human', 'friends', 1, 0, NULL),
  ('wx_ally', 1012, 'archer', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Ales Spojenec', NULL, 'human', 'allies', 1, 0, 'none'),
  ('wx_unique', 1013, 'alchemist', 'burgher', 'Kuttenberg', 'Kutnohorsko', 'female', 'Una Jedina', NULL, 'human', 'townsfolk', 1, 1, NULL),
  ('wx_vip', 1014, 'merchant', 'burgher', 'Kuttenberg', 'Kutnohorsko', 'male', 'Vit Vyznamny', NULL, 'human', 'townsfolk', 1, 0, 'minor'),
  ('wx_plainNamed', 1015, 'cooper', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Pavla Obycejna', NULL, 'human', 'townsfolk', 1, 0, 'none'),
  ('wx_oldBuddy', 1016, 'tracker', 'commoner', 'old Buddies', 'Kutnohorsko', 'male', 'Bohous Kamarad', NULL, 'human', 'townsfolk', 1, 0, NULL),
  ('wx_generatedNamed', 1017, 'weaver', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Wrong Name', NULL, 'human', 'townsfolk', 1, 1, 'major'),
  ('ttro_katerina', 1018, 'healer', 'commoner', 'Troskowitz', 'Trosecko', 'female', 'Katherine', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_fatherTomas', 1020, 'priest', 'clergy', 'Kuttenberg', 'Kutnohorsko', 'male', 'Tomas the Priest', 'sk_wx_tomas', 'human', 'church', 1, 0, NULL),
  ('wx_lordOtto', 1021, 'noble', 'noble', 'Kuttenberg', 'Kutnohorsko', 'male', NULL, 'sk_wx_otto', 'human', 'nobility', 1, 0, NULL),
  ('wx_ladyAgnes', 1022, 'noblewoman', 'noble', 'Kuttenberg', 'Kutnohorsko', 'female', NULL, 'sk_wx_agnes', 'human', 'nobility', 1, 0, NULL),
  ('wx_captainJan', 1023, 'hetman of the guard', 'soldier', 'Kuttenberg', 'Kutnohorsko', 'male', NULL, 'sk_wx_jan', 'human', 'guard', 1, 0, NULL),
  ('wx_hana', 1024, 'weaver', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Hana Marie of Skalitz', NULL, 'human', 'townsfolk', 1, 0, NULL),
  ('wx_millersBoy', 1025, 'servant', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Miller''s boy Pavel', NULL, 'human', 'townsfolk', 1, 0, NULL),
  ('wx_berka', 1026, 'scribe', 'burgher', 'Kuttenberg', 'Kutnohorsko', 'male', 'Jindrich Berka III', NULL, 'human', 'townsfolk', 1, 0, NULL),
  ('wx_anna', 1030, 'baker', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Anna Dvorakova', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_petr', 1031, 'miner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Petr Novak', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_zdena', 1032, 'spinner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Zdena Mala', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_karel', 1033, 'carter', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Karel Cech', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_vit', 1034, 'tanner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Vit Sedlak', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_ota', 1035, 'tanner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Ota Kral', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_ludek', 1036, 'tanner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Ludek Vrba', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_bridgeA', 1037, 'miner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Bruno Most', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_bridgeB', 1038, 'miner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Berta Mostova', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_bridgeC', 1039, 'miner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Cyril Lavka', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_objectOnly', 1040, 'miner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Olga Predmet', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_petrsWife', 1041, 'laundress', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Marie Novakova', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_guildMate', 1042, 'miner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Gustav Cech', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_questTarget', 1043, 'carter', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Quido Tarek', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_baker', 1044, 'baker', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Bedrich Pekar', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_marketWoman', 1045, 'stallholder', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Magda Trhova', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_crowdMan', 1046, 'idler', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Cenek Dav', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_innRegular', 1047, 'drover', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Ivo Hostinsky', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_yardDrinker', 1048, 'drover', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Jaroslav Dvur', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_bigInnRegular', 1049, 'drover', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Bohumil Velky', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_hermit', 1050, 'hermit', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Hubert Poustevnik', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_Kubo', 1060, 'miner', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Kubo Havir', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_kutnaBaker', 1061, 'baker', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Kveta Pekarova', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_Zbynek', 1062, 'minter', 'burgher', 'Kuttenberg', 'Kutnohorsko', 'male', 'Zbynek Mincir', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_resident', 1063, 'minter', 'burgher', 'Kuttenberg', 'Kutnohorsko', 'female', 'Rut Usedla', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_kutnaSmith', 1064, 'blacksmith', 'burgher', 'Kuttenberg', 'Kutnohorsko', 'male', 'Kovar Silny', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_bandit', 1065, 'cutpurse', 'bandit', 'Kuttenberg', 'Kutnohorsko', 'male', 'Lotr Prvni', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_renegade', 1066, 'deserter', 'renegade', 'Kuttenberg', 'Kutnohorsko', 'male', 'Radim Odpadlik', NULL, 'human', 'townsfolk', 1, 0, NULL),
  ('wx_cornerMan', 1067, 'watchman', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Rohac Strazny', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_monk_1', 1070, 'monk', 'clergy', 'Sedletz', 'Klaster', 'male', 'Brother Augustin', NULL, 'human', 'church', 0, 0, NULL),
  ('wx_monk_2', 1071, 'monk', 'clergy', 'Sedletz', 'Klaster', 'male', 'Brother Benedikt', NULL, 'human', 'church', 0, 0, NULL),
  ('wx_monk_3', 1072, 'monk', 'clergy', 'Sedletz', 'Klaster', 'male', 'Brother Cyprian', NULL, 'human', 'church', 0, 0, NULL),
  ('wx_monk_4', 1073, 'monk', 'clergy', 'Sedletz', 'Klaster', 'male', 'Brother Dominik', NULL, 'human', 'church', 0, 0, NULL),
  ('wx_monk_5', 1074, 'monk', 'clergy', 'Sedletz', 'Klaster', 'male', 'Brother Eliáš', NULL, 'human', 'church', 0, 0, NULL),
  ('wx_lay_1', 1075, 'lay brother', 'clergy', 'Sedletz', 'Kutnohorsko', 'male', 'Frantisek Laik', NULL, 'human', 'church', 0, 0, NULL),
  ('wx_lay_2', 1076, 'lay brother', 'clergy', 'Sedletz', 'Kutnohorsko', 'male', 'Havel Laik', NULL, 'human', 'church', 0, 0, NULL),
  ('wx_lay_3', 1077, 'lay brother', 'clergy', 'Sedletz', 'Kutnohorsko', 'male', 'Ignac Laik', NULL, 'human', 'church', 0, 0, NULL),
  ('wx_dayGiver', 1080, 'stallholder', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Dana Stankova', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_dayTarget', 1081, 'water carrier', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Tobias Studna', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_dayHelper', 1082, 'carter', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Hugo Vuz', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_dayBride', 1083, 'seamstress', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Blanka Nevesta', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_rimMan', 1084, 'watchman', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Oldrich Okraj', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_boxCorner', 1085, 'watchman', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Roman Roh', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_lonelyGiver', 1086, 'stallholder', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Libuse Sama', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_sleeper', 1087, 'night watchman', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Spytihnev Spac', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_busy', 1088, 'messenger', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Bonifac Spechal', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_questful', 1089, 'pilgrim', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Kristina Poutnice', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_lifeA', 1090, 'baker', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Alena Chlebova', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_lifeB', 1091, 'miller', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Bohumir Mlynar', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_lifeC', 1092, 'miller', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'female', 'Cecilie Mlynarova', NULL, 'human', 'townsfolk', 0, 0, NULL);

INSERT INTO generated_name VALUES
  (1017, 'Wenda Tkadlena', 'Wenda', NULL, 'the Weaver');

INSERT INTO skald_character VALUES
  ('sk_wx_tomas', 300, 'elderly', 'Father Tomas', 'Tomas'),
  ('sk_wx_otto', 301, 'adult', 'Otto von Bergow', ''),
  ('sk_wx_agnes', 302, 'adult', '', 'Agnes Zvonova'),
  ('sk_wx_jan', 303, 'adult', 'Jan Kobyla', 'Jan');

INSERT INTO npc_relationship VALUES
  ('wx_anna', 'wx_petr', 'brother'),
  ('wx_anna', 'wx_zdena', 'sister'),
  ('wx_zdena', 'wx_anna', 'friend'),
  ('wx_anna', 'wx_karel', 'cousin'),
  ('wx_karel', 'wx_anna', 'cousin'),
  ('wx_petr', 'wx_petrsWife', 'wife');

INSERT INTO npc_circle_member VALUES
  ('wx_family', 'wx_anna', '[{"soul": "wx_bridgeA", "target_soul": "wx_bridgeB", "role": "cousin"}]'),
  ('wx_family', 'wx_petr', '[]'),
  ('wx_family', 'wx_zdena', ''),
  ('wx_family', 'wx_karel', NULL),
  ('wx_family', 'wx_vit', '{"soul": "wx_objectOnly"}'),
  ('wx_family', 'wx_ota', '["wx_objectOnly"'),
  ('wx_family', 'wx_ludek', '[7, "wx_bridgeC", null]'),
  ('wx_guild', 'wx_petr', '[]'),
  ('wx_guild', 'wx_guildMate', '[]');

INSERT INTO npc_absentee VALUES
  ('wx_family', 'Petr Novak', 'the mines', 'went down the shaft and never came up'),
  ('wx_family', 'Grandmother', NULL, NULL);

INSERT INTO npc_quest VALUES
  ('wx_anna_errand', 'fetch', 'wx_anna', 'Anna', 'wx_questTarget', 'Quido', '', '', 5, '', ''),
  ('wx_anna_ghost', 'deliver', 'wx_anna', 'Anna', 'wx_nowhere', 'Nobody', '', '', 5, '', ''),
  ('wx_dayQuest', 'meet', 'wx_dayGiver', 'Dana', 'wx_dayTarget', 'Tobias', '', '', 5, '', ''),
  ('wx_helperless', 'meet', 'wx_lonelyGiver', 'Libuse', 'wx_sleeper', 'Spytihnev', '', '', 5, '', ''),
  ('wx_manySpots', 'seek', 'wx_lonelyGiver', 'Libuse', 'wx_questful', 'Kristina', '', '', 5, '', '');

-- Day spots of quests: every routine field, "_until" times, a bed time, a
-- helper and a wed soul named by their own lines, a spot on a placed object.
INSERT INTO npc_quest_lines VALUES
  ('wx_dayQuest', 'routine_day', 'wx_stallPrefab@5000,5000'),
  ('wx_dayQuest', 'routine_day_until', '17:30'),
  ('wx_dayQuest', 'routine_day_target', 'well@5010,5000'),
  ('wx_dayQuest', 'routine_day_target_until', '25:00'),
  ('wx_dayQuest', 'routine_day_helper', 'cart@5000,5010'),
  ('wx_dayQuest', 'routine_day_helper_until', '9:75'),
  ('wx_dayQuest', 'helper_soul', 'wx_dayHelper'),
  ('wx_dayQuest', 'routine_bed_target', 'bed@5020,5000'),
  ('wx_dayQuest', 'routine_bed_by', '22:15'),
  ('wx_dayQuest', 'routine_wed_target', 'altar@5000,5020'),
  ('wx_dayQuest', 'routine_wed_target_until', '24:30'),
  ('wx_dayQuest', 'routine_wed_soul', 'altar@5000,5030'),
  ('wx_dayQuest', 'wed_soul', 'wx_dayBride'),
  ('wx_helperless', 'routine_day_helper', 'cart@5100,5100'),
  ('wx_helperless', 'routine_bed_target', 'bed@5110,5100'),
  ('wx_helperless', 'routine_day', 'stall@5120,5100'),
  ('wx_helperless', 'routine_day_target', 'nowhere@5130'),
  ('wx_manySpots', 'routine_day_target', 'shrine@7001,7000'),
  ('wx_manySpots', 'routine_day_target', 'shrine@7002,7000'),
  ('wx_manySpots', 'routine_day_target', 'shrine@7003,7000'),
  ('wx_manySpots', 'routine_day_target', 'shrine@7004,7000'),
  ('wx_manySpots', 'routine_day_target', 'shrine@7005,7000'),
  ('wx_manySpots', 'routine_day_target', 'shrine@7006,7000'),
  ('wx_manySpots', 'routine_day_target', 'shrine@7007,7000'),
  ('wx_manySpots', 'routine_day_target', 'shrine@7008,7000'),
  ('wx_manySpots', 'routine_day_target', 'shrine@7009,7000');

INSERT INTO npc_routine VALUES
  ('wx_anna', 'wx_bakery', 'nowhere', NULL, NULL, NULL, 360, 720, 1),
  ('wx_baker', 'wx_bakery', 'nowhere', NULL, NULL, NULL, 360, 720, 1),
  ('wx_anna', 'wx_market', 'nowhere', NULL, NULL, NULL, 720, 900, 0),
  ('wx_marketWoman', 'wx_market', 'nowhere', NULL, NULL, NULL, 720, 900, 0),
  ('wx_anna', 'crowd:wx_square', 'nowhere', NULL, NULL, NULL, 900, 960, 0),
  ('wx_crowdMan', 'crowd:wx_square', 'nowhere', NULL, NULL, NULL, 900, 960, 0),
  ('wx_anna', 'tavern:wx_inn', 'nowhere', NULL, NULL, NULL, 1140, 1260, 0),
  ('wx_innRegular', 'tavern:wx_inn', 'nowhere', NULL, NULL, NULL, 1140, 1260, 0),
  ('wx_anna', 'wx_oldTavernYard', 'nowhere', NULL, NULL, NULL, 1260, 1320, 0),
  ('wx_yardDrinker', 'wx_oldTavernYard', 'nowhere', NULL, NULL, NULL, 1260, 1320, 0),
  ('wx_anna', 'tavern:wx_bigInn', 'nowhere', NULL, NULL, NULL, 1320, 1380, 0),
  ('wx_bigInnRegular', 'tavern:wx_bigInn', 'nowhere', NULL, NULL, NULL, 1320, 1380, 0),
  ('wx_kutnaBaker', 'wx_kutnaBakery', 'kutnohorsko', 3120.5, 645.0, 3.0, 360, 1080, 1),
  ('wx_bandit', 'wx_kutnaBakery', 'kutnohorsko', 3120.5, 645.0, 3.0, 0, 1440, 0),
  ('wx_renegade', 'wx_kutnaBakery', 'kutnohorsko', 3120.5, 645.0, 3.0, 0, 1440, 0),
  ('wx_cornerMan', 'wx_kutnaWall', 'kutnohorsko', 2854.5, 277.5, 0.0, 0, 1440, 1),
  ('wx_cornerMan', 'wx_kutnaWall', 'kutnohorsko', 2854.6, 277.6, 0.0, 0, 1440, 0),
  ('wx_monk_1', 'wx_cloister', 'klaster', 1397.5, 1004.0, 0.0, 0, 1440, 1),
  ('wx_monk_2', 'wx_cloister', 'klaster', 1384.0, 1318.0, 0.0, 0, 1440, 1),
  ('wx_monk_3', 'wx_cloister', 'klaster', 1324.5, 1036.0, 0.0, 0, 1440, 1),
  ('wx_monk_4', 'wx_cloister', 'klaster', 1403.0, 1332.0, 0.0, 0, 1440, 1),
  ('wx_monk_5', 'wx_cloister', 'klaster', 1291.5, 1112.0, 0.0, 0, 1440, 1),
  ('wx_monk_5', 'wx_cloister', 'kutnohorsko', 1291.5, 1112.0, 0.0, 0, 1440, 0),
  ('wx_lay_1', 'wx_grange', 'kutnohorsko', 3955.0, 742.0, 0.0, 0, 1440, 1),
  ('wx_lay_2', 'wx_grange', 'kutnohorsko', 3974.0, 756.0, 0.0, 0, 1440, 1),
  ('wx_lay_3', 'wx_grange', 'kutnohorsko', 3848.0, 535.0, 0.0, 0, 1440, 1),
  ('wx_dayGiver', 'wx_stall', 'kutnohorsko', 5000.0, 5001.0, 1.0, 480, 1050, 1),
  ('wx_enemy', 'wx_stall', 'kutnohorsko', 5001.0, 5000.0, 1.0, 480, 1050, 1),
  ('wx_rimMan', 'wx_rim', 'kutnohorsko', 5035.0, 5000.0, 1.0, 0, 1440, 1),
  ('wx_boxCorner', 'wx_rim', 'kutnohorsko', 5030.0, 5030.0, 1.0, 0, 1440, 1),
  ('wx_dayTarget', 'wx_well', 'kutnohorsko', 6101.0, 6100.0, 0.0, 60, 120, 1),
  ('wx_dayTarget', 'wx_well', 'kutnohorsko', 6102.0, 6100.0, 0.0, 120, 180, 1),
  ('wx_dayTarget', 'wx_well', 'kutnohorsko', 6103.0, 6100.0, 0.0, 180, 240, 1),
  ('wx_dayTarget', 'wx_well', 'kutnohorsko', 6104.0, 6100.0, 0.0, 240, 300, 1),
  ('wx_dayTarget', 'wx_well', 'kutnohorsko', 6105.0, 6100.0, 0.0, 300, 360, 1),
  ('wx_dayTarget', 'wx_well', 'kutnohorsko', 6106.0, 6100.0, 0.0, 360, 420, 1),
  ('wx_busy', 'wx_road', 'kutnohorsko', 600.0, 6000.0, 0.0, 600, 660, 0),
  ('wx_busy', 'wx_road', 'kutnohorsko', 120.0, 6000.0, 0.0, 120, 180, 1),
  ('wx_busy', 'wx_road', 'kutnohorsko', 900.0, 6000.0, 0.0, 900, 960, 1),
  ('wx_busy', 'wx_road', 'kutnohorsko', 60.0, 6000.0, 0.0, 60, 120, 0),
  ('wx_busy', 'wx_road', 'kutnohorsko', 300.0, 6000.0, 0.0, 300, 360, 1),
  ('wx_busy', 'wx_road', 'kutnohorsko', 1200.0, 6000.0, 0.0, 1200, 1260, 0),
  ('wx_busy', 'wx_road', 'kutnohorsko', 0.0, 6000.0, NULL, 0, 60, 1),
  ('wx_busy', 'wx_road', 'kutnohorsko', 720.0, 6000.0, 0.0, 720, 780, 0),
  ('wx_busy', 'wx_road', 'kutnohorsko', 1000.0, 6000.0, 0.0, 1000, 1060, 1),
  ('wx_busy', 'wx_road', 'kutnohorsko', 480.0, 6000.0, 0.0, 480, 540, 0),
  ('wx_questful', 'wx_shrine', 'kutnohorsko', 7100.0, 7000.0, 0.0, 0, 1440, 1);

-- The fillers: 15 souls at the bakery, 16 at the market, 45 at the inn and
-- 46 at the big inn, Anna and one named soul among each.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 44)
INSERT INTO npc_routine
  SELECT 'wx_bakeryHand_' || i, 'wx_bakery', 'nowhere', NULL, NULL, NULL, 360, 720, 1 FROM n WHERE i <= 13
  UNION ALL SELECT 'wx_marketHand_' || i, 'wx_market', 'nowhere', NULL, NULL, NULL, 720, 900, 0 FROM n WHERE i <= 14
  UNION ALL SELECT 'wx_innGuest_' || i, 'tavern:wx_inn', 'nowhere', NULL, NULL, NULL, 1140, 1260, 0 FROM n WHERE i <= 43
  UNION ALL SELECT 'wx_bigInnGuest_' || i, 'tavern:wx_bigInn', 'nowhere', NULL, NULL, NULL, 1320, 1380, 0 FROM n;

INSERT INTO npc_routine_hub VALUES
  ('wx_Kubo', 'kutnohorsko', 3120.5, 645.0),
  ('wx_Kubo', 'kutnohorsko', 3121.0, 646.0);

INSERT INTO social_place VALUES
  ('wx_kutnaSquare', 'Kuttenberg', 'kutnohorsko', '3120.5,645'),
  ('wx_kutnaNowhere', 'Kuttenberg', 'kutnohorsko', 'by the well');

INSERT INTO social_membership VALUES
  ('wx_Zbynek', 'wx_kutnaSquare', 'member'),
  ('wx_resident', 'wx_kutnaSquare', 'resident'),
  ('wx_kutnaSmith', 'wx_kutnaSquare', 'smith'),
  ('wx_kutnaSmith', 'wx_kutnaSquare', 'member'),
  ('wx_kutnaSmith', 'wx_kutnaSquare', 'guildmaster'),
  ('wx_hermit', 'wx_kutnaNowhere', 'member');

INSERT INTO npc_routine_object VALUES
  ('wx_stallPrefab', 5003.0, 5004.0, 7.5),
  ('wx_stallPrefab', 5030.0, 5000.0, 9.0),
  ('wx_twin', 6010.0, 6000.0, 1.0),
  ('wx_twin', 5990.0, 6000.0, 2.0);

-- Life facts: items of the soul's own name, which no soul draws on as a set.
ALTER TABLE npc_kb_item ADD COLUMN fact TEXT;
INSERT INTO npc_kb_item (owner, item_id, scope, topic, kind, label, trust, fact) VALUES
  ('wx_lifeA', 'life:home', 'self', 'life', 'fact', 'Home', 'open', '  You live in the house by the well. It has a red door.'),
  ('wx_lifeA', 'life:day', 'self', 'life', 'fact', 'Day', 'open', 'You bake bread at dawn! Then you sell it.'),
  ('wx_lifeB', 'life:home', 'self', 'life', 'fact', 'Home', 'friendly', 'You live above the mill.'),
  ('wx_lifeB', 'life:day', 'self', 'life', 'fact', 'Day', 'open', 'The data gives no day for you. Nothing more.'),
  ('wx_lifeC', 'life:home', 'self', 'life', 'fact', 'Home', 'open', 'You live at the mill.'),
  ('wx_lifeC', 'life:day', 'self', 'life', 'fact', 'Day', 'open', 'You live at the mill.  You grind corn.');

INSERT INTO npc_person VALUES
  ('wx_lifeA', '', 'I am a baker. Nothing more.'),
  ('wx_lifeC', '', '   ');

-- The knowledge base. Souls 3000 to 3999. Zdena the herb-wife draws on her own
-- set and two shared ones (one named with "--"); she has hubs with their tales,
-- life and views, a taboo item with an aside, friendly and confided items with and
-- without a price, an empty answer, an item whose questions have no vector and one
-- with none, and no errand, so her knowledge gate is open. Vlasta's only items have
-- empty answers; Bohus knows nothing. Every text with a vector has the SHA-256 of
-- the text as its key; the build writes the vectors into npcs-vectors.sqlite.
-- The hoard's question is shouted so that the tiny embedder of the tests keeps
-- it well away from every help-offer phrase.
INSERT INTO npc VALUES
  ('kb_zdena', 3000, 'herb-wife', 'commoner', 'Talmberg', 'Sazava valley', 'female', 'Zdena Bylinarka', NULL, 'human', 'townsfolk', 1, 1, NULL),
  ('kb_vlasta', 3001, 'weaver', 'commoner', 'Talmberg', 'Sazava valley', 'female', 'Vlasta Tkadlena', NULL, 'human', 'townsfolk', 1, 1, NULL),
  ('kb_bohus', 3002, 'ferryman', 'commoner', 'Talmberg', 'Sazava valley', 'male', 'Bohus Prevoznik', NULL, 'human', 'townsfolk', 1, 1, NULL);

INSERT INTO npc_kb_owner VALUES
  ('kb_zdena', 'kb_zdena'),
  ('kb_zdena', 'kb_common'),
  ('kb_zdena', 'kb--river'),
  ('kb_vlasta', 'kb_emptyset');

INSERT INTO npc_kb_item (owner, item_id, scope, topic, kind, label, trust, price_what, withheld, answer, flag, answer_sha) VALUES
  ('kb_zdena', 'hub:tales', 'self', 'tales', 'hub', 'Tales', 'open', '', '', 'You know two old tales: the drowned bell and the millers wager.', '', '0ade69765de0082dae7adaf554606844853d39499ce7313bc04a41cc60af014e'),
  ('kb_zdena', 'tale:bell', 'self', 'tales', 'tale', 'The drowned bell', 'open', '', '', 'Long ago the bell of the river chapel fell through the ice at the ford. The ferryman heard it ring under the water every winter after, until the day his own son drowned there and it rang no more.', '', '615ef42ad5d4e0a01bfbd9e7701a2d4408e0ba1ed1673c284dc4c1e4327831e3'),
  ('kb_zdena', 'tale:wager', 'self', 'tales', 'tale', 'The millers wager', 'open', '', '', 'The miller wagered his mill against a goose that he could outdrink the smith, and lost both the mill and the goose.', '', '02d06c7b90db1c433ec5efee6dc487ebf5ed4923694e6d5ec3810219c3c10d65'),
  ('kb_zdena', 'hub:life', 'self', 'life', 'hub', 'Her life', 'open', '', '', 'You could speak of your house by the weir or of your work with herbs.', '', '612be5409b06c62728d4755855213c1d3ace0a2ea63f6181a1fec3182802d06d'),
  ('kb_zdena', 'life:house', 'self', 'life', 'fact', 'Her house', 'open', '', '', 'You live in the last house by the weir, with a goat and a leaking roof.', '', '2daaace078842425cb253ce6ad51b63a11ab6acc26b34c1b33e015c743413de7'),
  ('kb_zdena', 'hub:times', 'times', 'views', 'hub', 'The times', 'open', '', '', 'You have your views on the war in the north and on the price of salt.', '', '8c4ddfed1b9531b0acf4a2f5420048edc7089ad76ba4ca01b94d5b9a054c021f'),
  ('kb_zdena', 'view:salt', 'times', 'views', 'fact', 'Salt', 'open', '', '', 'Salt costs twice what it did at Easter, because the roads to the south are closed.', '', 'd199c1aa283c927be0f6eb0a63c21f318ca295864bbde596e670e670cd48407d'),
  ('kb_zdena', 'fact:herbs', 'self', 'craft', 'fact', 'Her herbs', 'friendly', 'a coin for the chapel', 'I only pick what grows by the road.', 'You gather henbane in the old quarry, which the bailiff has forbidden.', '', '472308f7b36296ceb4612303fb1f0d62ce0fff470a09fc58b24eb43ed7f66aa9'),
  ('kb_zdena', 'fact:cure', 'self', 'craft', 'fact', 'The cure', 'friendly', '', '', 'Willow bark boiled in ale eases a fever.', '', '692b387fda52eea5289a04952d7141e052c1716f4476819ced7dc73dbc2a9ac5'),
  ('kb_zdena', 'fact:hoard', 'self', 'secret', 'fact', 'The hoard', 'confided', '', '', 'You buried your late husband''s silver under the third willow past the weir.', '', '8aee373db4a6b5b977fa10b33b4eafe6024042d008cb9dbdeade3eaec919b501'),
  ('kb_zdena', 'taboo:heresy', 'times', 'faith', 'taboo', 'Heresy', 'open', '', '', 'Such talk burns people [she crosses herself] and you will   hear none of it.', '', '8ebd76da8319dbd242ae0b7cac4dd6a5eee8a48a501d1674701bd9e032e53e86'),
  ('kb_zdena', 'fact:empty', 'self', 'misc', 'fact', 'Nothing', 'open', '', '', '', '', ''),
  ('kb_zdena', 'fact:goat', 'self', 'misc', 'fact', 'The goat', 'open', '', '', 'Your goat is called Bozena and she eats the washing.', '', 'e1c13d45404334a7fd0c25c11a44466e95adef084de633a9cf23741a9eac904c'),
  ('kb_zdena', 'fact:roof', 'self', 'misc', 'fact', 'The roof', 'open', '', '', 'The roof leaks over the hearth, and the thatcher wants a whole groschen.', '', ''),
  ('kb--river', 'fact:ford', 'place', 'river', 'fact', 'The ford', 'open', '', '', 'The ford is shallow in summer — mind the stones by the far bank.', '', 'bf32f6404049415b3286f206eb37e46af926d0041329ff0c43241e5cf63065e5'),
  ('kb_common', 'fact:market', 'place', 'town', 'fact', 'The market', 'open', '', '', 'The market is held on Saturdays below the castle.', '', '7479d087b30e706908de92b938fbcbbb1d351cea01fd7ac3d4d9b1e91872368d'),
  ('kb_emptyset', 'fact:blank', 'self', 'misc', 'fact', 'Blank', 'open', '', '', '', '', '');

INSERT INTO npc_kb_question VALUES
  ('kb_zdena', 'hub:tales', 1, 'Do you know any tales?', 'a7b7b3bf82fb05ac2d13d06013c5f0055f211a79e4757c78e4d07f2bd265a368'),
  ('kb_zdena', 'tale:bell', 1, 'Tell me about the drowned bell.', '56eaff134eb53c82aead5ba654de8c1ba93a0c626b457ef158f60eb13d54df5b'),
  ('kb_zdena', 'tale:wager', 1, 'What was the miller''s wager?', '5d69a50e8220536ea8de2a84d1d4b1fee02d8e14b13adcb15c4c273c9849ebed'),
  ('kb_zdena', 'hub:life', 1, 'Tell me about yourself.', '4f2a069fe13cd2305266a2368905c36320cb6b9f31be30a577eabd97433956da'),
  ('kb_zdena', 'life:house', 1, 'Where do you live?', '8a38c81b46381d2693666843c8bd213c5d9be3cb02fd1cf73bba5ae9f84b05de'),
  ('kb_zdena', 'hub:times', 1, 'What do you make of the times?', 'c75fd38c5775a97b0dc29cd1d9d1a58dfe87bbcf7c56fb5ea75e615f742aa655'),
  ('kb_zdena', 'view:salt', 1, 'What about the price of salt?', 'aa48b707ee08a67f168bc54be5ebf54e312c8231dd61ac7a0aa5bc11eada757b'),
  ('kb_zdena', 'fact:herbs', 1, 'Where do you find your herbs?', '8861e65eb9f9618a159250b8224267d95cae954c778fb4d59e48e35fc8e84fc8'),
  ('kb_zdena', 'fact:cure', 1, 'How do you cure a fever?', '0f48cdf471f17671d6032368d3f5b6db96fc48cc47ca87f0bc7382daab189a6a'),
  ('kb_zdena', 'fact:hoard', 1, 'ZDENA! WHERE IS THE SILVER BURIED? WHERE? ZDENA! ZDENA! ZDENA!', 'a7726db6c85cc6bc52e86d8cd1694bb42d20b38dc8dbf7681b305c9eb47d08fe'),
  ('kb_zdena', 'taboo:heresy', 1, 'Is the Pope a fraud?', '50dc3790c294c2c0abcf3342b78353676bbe8ff6470a3b15746b933ad7030641'),
  ('kb_zdena', 'fact:empty', 1, 'Is anything here?', '9bf3888d3ddef02e02b983599b284593db28695be9309b743cfc792293091e7d'),
  ('kb_zdena', 'fact:goat', 1, 'What is your goat called?', ''),
  ('kb_zdena', 'fact:roof', 1, 'Does your roof leak?', ''),
  ('kb--river', 'fact:ford', 1, 'Is the ford safe?', '925143b508148adf6d6eae7934a1c900db66b85eae068a1da70f142bf1e2a9fd'),
  ('kb_common', 'fact:market', 1, 'When is the market?', 'd79577241d8a7c4a4e53a3ec3e3d020c16e0cab9d02757a35f5899e0c187e2ec'),
  ('kb_emptyset', 'fact:blank', 1, 'Anything at all?', 'b26ee4fba09e8625328586a3f09fe2d656682bbbeb7956051246f172bf7dbc2b');


-- The command director. Souls 2000 to 2999: two Jakubs of different trades
-- at one spot inside Rabstein (the choice between equals), the priest Father
-- Martin, known directly to the sexton and with no life facts of his own;
-- the companion Racek, placed at the centres of Troskowitz and Kuttenberg.
INSERT INTO npc VALUES
  ('wx_jakubCooper', 2000, 'cooper', 'commoner', 'Rabstein', 'Kutnohorsko', 'male', 'Jakub Sud', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_jakubFletcher', 2001, 'fletcher', 'commoner', 'Rabstein', 'Kutnohorsko', 'male', 'Jakub Sip', NULL, 'human', 'townsfolk', 0, 0, NULL),
  ('wx_fatherMartin', 2002, 'priest', 'clergy', 'Kuttenberg', 'Kutnohorsko', 'male', 'Father Martin', NULL, 'human', 'church', 0, 0, NULL),
  ('wx_sexton', 2003, 'sexton', 'commoner', 'Kuttenberg', 'Kutnohorsko', 'male', 'Vaclav Zvonik', NULL, 'human', 'church', 0, 0, NULL),
  ('tsem_racek', 2004, 'huntsman', 'commoner', 'Troskowitz', 'Player party', 'male', 'Racek', NULL, 'human', 'townsfolk', 1, 0, NULL);

INSERT INTO generated_name VALUES
  (2000, 'Jakub Sud', 'Jakub', NULL, NULL),
  (2001, 'Jakub Sip', 'Jakub', NULL, NULL),
  (2002, 'Father Martin', 'Martin', 'Father', NULL);

INSERT INTO npc_relationship VALUES
  ('wx_sexton', 'wx_fatherMartin', 'priest');

INSERT INTO npc_routine VALUES
  ('wx_jakubCooper', 'wx_rabsteinYard', 'kutnohorsko', 987.0, 1052.0, 0.0, 0, 1440, 1),
  ('wx_jakubFletcher', 'wx_rabsteinYard', 'kutnohorsko', 987.0, 1052.0, 0.0, 0, 1440, 1),
  ('tsem_racek', 'wx_racekCamp', 'trosecko', 2341.5, 2012.5, 0.0, 0, 720, 1),
  ('tsem_racek', 'wx_racekLodging', 'kutnohorsko', 3120.5, 645.0, 0.0, 720, 1440, 1);

COMMIT;
